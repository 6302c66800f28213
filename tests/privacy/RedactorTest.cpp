// The redaction engine: what is masked, what is not, and that masking is
// stable (masking a masked text changes nothing).
#include "QStringPrinter.h"

#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"

#include <ostream>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

struct MaskCase {
    const char* name;
    const char* input;
    const char* expected; // nullptr: unchanged
};

std::ostream& operator<<(std::ostream& os, const MaskCase& c) { return os << c.name; }

const MaskCase kMaskCases[] = {
    {"empty", "", nullptr},
    // Labelled secrets, in the languages of the label row.
    {"password colon", "password: hunter2xyz", "password: [redacted]"},
    {"password is", "My password is hunter2xyz now", "My password is [redacted] now"},
    {"spanish", "contraseña: gato1234", "contraseña: [redacted]"},
    {"spanish es", "la clave es gato1234", "la clave es [redacted]"},
    {"norwegian er", "passordet er katt1234", "passordet er [redacted]"},
    {"swedish är", "lösenordet är katt1234", "lösenordet är [redacted]"},
    {"german", "Kennwort: Katze123", "Kennwort: [redacted]"},
    {"french", "mot de passe : chat1234", "mot de passe : [redacted]"},
    {"label keeps case", "PASSWORD=hunter2xyz", "PASSWORD=[redacted]"},
    // PINs: four digits or more.
    {"pin five digits", "PIN: 12345", "PIN: [redacted]"},
    {"pin three digits", "PIN: 123", nullptr},
    {"pin code no colon", "the door pin code 4321 works", "the door pin code [redacted] works"},
    // Cards pass the Luhn check; the text around them stays.
    {"card", "4111 1111 1111 1111", "[redacted card]"},
    {"card in prose", "Card 4111-1111-1111-1111 expires soon", "Card [redacted card] expires soon"},
    {"card luhn fails", "4111 1111 1111 1112", nullptr},
    {"iban", "GB82 WEST 1234 5698 7654 32", "[redacted IBAN]"},
    {"iban in prose", "Rent to DE89 3704 0044 0532 0130 00 monthly", "Rent to [redacted IBAN] monthly"},
    {"iban wrong check", "GB83 WEST 1234 5698 7654 32", nullptr},
    // Links: tracking parameters stay, a key is masked.
    {"youtube si", "https://youtu.be/dQw4w9WgXcQ?si=AbCdEfGh12345678", nullptr},
    {"youtube v and si", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&si=AbCdEfGh12345678XyZ", nullptr},
    {"key parameter", "https://maps.example.com/api?key=AbCdEfGh12345678XyZ",
     "https://maps.example.com/api?key=[redacted]"},
    {"leading fraction", "Saved under path=2024/abcdefgh/ijklmnop1 today", nullptr},
    {"quoted assignment", "API_TOKEN = \"Zx81kq0PwB3n5m7LqA\"", "API_TOKEN = \"[redacted]\""},
    // Fixed patterns.
    {"openrouter key", "key sk-or-v1-0123456789abcdef0123 here", "key [redacted key] here"},
    {"github token", "ghp_abcdefghijklmnopqrstu1234", "[redacted key]"},
    {"aws key id", "aws AKIAIOSFODNN7EXAMPLE", "aws [redacted key]"},
    {"slack token", "xoxb-1234567890-abcdefghij", "[redacted key]"},
    {"jwt", "Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
     "Bearer [redacted token]"},
    {"base32 seed", "seed JBSWY3DPEHPK3PXPJBSWY3DP ok", "seed [redacted code] ok"},
    {"private key",
     "before\n-----BEGIN OPENSSH PRIVATE "
     "KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
     "QyNTUxOQAAACDh\n-----END OPENSSH PRIVATE KEY-----\nafter",
     "before\n[redacted private key]\nafter"},
    {"key block wins over a value glued to it",
     "password: [rd-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAKj34GkxFhD90vcN\n-----END RSA PRIVATE KEY-----",
     "password: [rd[redacted private key]"},
    {"key begin line without an end", "-----BEGIN PRIVATE KEY-----\nnot a key", nullptr},
    {"labelled key keeps its label", "api key: sk-ant-abcdefghijklmnop", "api key: [redacted key]"},
    // A labelled value ends before the next label glued to it.
    {"key glued to a password", "api_key=sk-or-v1-abcdefABCDEF123456,password: hunter22",
     "api_key=[redacted key],password: [redacted]"},
    {"token glued to a password",
     "token: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U;password: "
     "hunter22",
     "token: [redacted token];password: [redacted]"},
    {"password glued to a pin", "password=abcd1234,pin: 56789", "password=[redacted],pin: [redacted]"},
    {"value holding a label word without a value", "password: abc,pin:", "password: [redacted]"},
    // Separators and labels between glued values stay; the token ends at the
    // control unit, and no later finding cuts into its label.
    {"token with a control unit glued to a password",
     "token: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVm\x0eHl0w5N_XgL0n3I9PlFUP0THsR8U;password: "
     "hunter22",
     "token: [redacted token]\x0eHl0w5N_XgL0n3I9PlFUP0THsR8U;password: [redacted]"},
    {"secret, token and login glued by separators", "secret: s3cr3tValue&token=abcdefgh1234;login: janedoe42",
     "secret: [redacted]&token=[redacted];login: janedoe42"},
    // Phrases, key blocks and addresses are masked whole.
    {"seed phrase", "Seed phrase: abandon ability able about above absent absorb abstract absurd abuse access accident",
     "Seed phrase: [redacted]"},
    {"recovery phrase",
     "recovery phrase = legal winner thank year wave sausage worth useful legal winner thank yellow\n"
     "Kept in the safe at home since May.",
     "recovery phrase = [redacted]\nKept in the safe at home since May."},
    {"phrase of short words", "mnemonic: act add zoo", "mnemonic: [redacted]"},
    {"mnemonic ends before the next label", "mnemonic: zoo zoo zoo zoo wrong, pin: 48213",
     "mnemonic: [redacted], pin: [redacted]"},
    {"seed phrase in prose", "The seed phrase is written on paper", nullptr},
    {"pgp private key",
     "mine:\n-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGVxYz0BCADd7t0pQ3b0v8k2\nzq7Vc5JzQm9k\n=Xy7Q\n"
     "-----END PGP PRIVATE KEY BLOCK-----\nend",
     "mine:\n[redacted private key]\nend"},
    {"password in an address", "db postgres://admin:S3cr3tPa55@db.example.com:5432/app now",
     "db postgres://admin:[redacted]@db.example.com:5432/app now"},
    {"address with a user only", "ssh://git@example.com/repo.git", nullptr},
    {"address with a port", "see http://example.com:8080/a?b=c@d for it", nullptr},
    // Long opaque tokens.
    {"unlabelled run", "got a8Kz3Lq9Vb2Nc7Xw4Ty6Ue1Io5Pa0Sd3Fg here", "got [redacted token] here"},
    // Identifiers shaped like tokens stay: UUIDs, hashes, tracking numbers,
    // unless the words before them name a secret.
    {"uuid", "id 123e4567-e89b-12d3-a456-426614174000 here", nullptr},
    {"hex digits only", "hash 12345678901234567890123456789012 end", nullptr},
    {"commit hash", "see commit 3f9a1c2e4b5d6f708192a3b4c5d6e7f801234567.", nullptr},
    {"digest after a sign", "Image digest sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
     nullptr},
    {"id parameter", "https://example.com/orders?id=8f14e45fceea167a5a36dedd4bea2543", nullptr},
    {"tracking after a label", "DHL tracking: JD014600006281230704", nullptr},
    {"tracking number line", "notes\n1Z12345E0205271688\nmore", nullptr},
    {"hex token after its name", "twilio auth token ad84173581569969e58b081006f7e3df",
     "twilio auth token [redacted token]"},
    {"hex key after a sign", "api_key=0123456789abcdef0123456789abcdef", "api_key=[redacted]"},
    {"long letters only", "the word Pneumonoultramicroscopicsilicovolcanoconiosis is long", nullptr},
    // Single-word lines: passwords by shape, not addresses, paths, tags or phones.
    {"password-like line", "notes\nTr0ub4dor&3\nmore", "notes\n[redacted]\nmore"},
    {"mixed case line", "  CorrectHorse9Battery  ", "  [redacted]  "},
    {"letters only line", "CorrectHorseBattery", nullptr},
    {"bare domain line", "example.com", nullptr},
    {"email line", "john.doe@example.com", nullptr},
    {"path line", "/usr/local/bin/kestrin", nullptr},
    {"hashtag line", "#ProjectPlanning2024", nullptr},
    {"phone line", "+1-555-123-4567", nullptr},
    {"label line", "Ingredients:", nullptr},
    {"lower with digits short", "hunter22", nullptr},
    // Context windows.
    {"wifi window", "Wi-Fi at home\nhunter22\nRouter:\nswordfish9\n",
     "Wi-Fi at home\n[redacted]\nRouter:\n[redacted]\n"},
    {"wifi label value", "WLAN Gast: Sommer2024", "WLAN Gast: [redacted]"},
    {"window closed by blanks", "Wi-Fi at home\n\n\n\nhunter22", nullptr},
    {"window closed by prose", "Wi-Fi at home\nThe kids like the new sofa\nhunter22", nullptr},
    {"prose with colon in window", "Wi-Fi at home\nThe guest network is called: Guest5G",
     "Wi-Fi at home\nThe guest network is called: [redacted]"},
    {"two words in window", "Wi-Fi password\nadmin pass\n", "Wi-Fi password\n[redacted]\n"},
    // After wi-fi, router, login or recovery, only values shaped like
    // passwords; after a password word, any.
    {"plain words after login", "Router login\nadmin pass\n", nullptr},
    {"plain word after wi-fi", "Wi-Fi signal is weak in the bedroom\nKitchen\nHallway", nullptr},
    {"plain word after a password word", "Wi-Fi password\nswordfish", "Wi-Fi password\n[redacted]"},
    {"named things in a window", "Wi-Fi at the cabin\nNetwork: Cabin-5G\nUser: a.berg\nModel: Archer AX55\nGr8Pass!2",
     "Wi-Fi at the cabin\nNetwork: Cabin-5G\nUser: a.berg\nModel: Archer AX55\n[redacted]"},
    {"plain value after a key label", "Wi-Fi\nKey: swordfish", "Wi-Fi\nKey: [redacted]"},
    {"recovery plan", "Recovery plan after surgery\nPhysio twice-weekly\nIce 20min after walks", nullptr},
    {"long context line opens nothing",
     "Our router is in the hallway closet next to the coats, and the spare keys are on the hook beside it; the "
     "blue cable goes to the office upstairs and the grey one to the TV.\nhunter22",
     nullptr},
    {"labelled value ending in a colon", "Wi-Fi at home\nRouter: Gr1234,pin:\nhunter22\n",
     "Wi-Fi at home\nRouter: [redacted]\n[redacted]\n"},
    {"crlf lines", "Wi-Fi\r\nhunter22\r\nok", "Wi-Fi\r\n[redacted]\r\nok"},
    {"byte order mark line", "Wi-Fi\n\xEF\xBB\xBF\nhunter22", "Wi-Fi\n\xEF\xBB\xBF\n[redacted]"},
    // Ordinary text is left as it is, character for character.
    {"plain note",
     "Meeting 2024-05-01 at 14:30 with Anna (anna@example.com, +44 20 7946 0958).\n"
     "Agenda: budget, hiring, the new office.\nSee https://example.com/docs/q2-plan?ref=newsletter for details.\n"
     "Shopping: milk, eggs, 12 apples.",
     nullptr},
    // Already masked or already placeholders.
    {"masked text", "password: [redacted]\n[redacted card]\nWi-Fi\n[redacted]", nullptr},
    {"placeholder value", "password: {{secret_3}}", nullptr},
    // A value cut short by the next label is no value.
    {"label after label", "pin::pin::in:", "pin::pin:[redacted]"},
    // Password words of more languages, short labels, other signs.
    {"german passwort", "Passwort: Sonnenblume#77", "Passwort: [redacted]"},
    {"portuguese", "Senha: Pipoca2023!", "Senha: [redacted]"},
    {"italian", "parola d'ordine: GiraSole12", "parola d'ordine: [redacted]"},
    {"dutch", "Wachtwoord: Tulp3nVeld", "Wachtwoord: [redacted]"},
    {"polish", "Hasło: Zamek!2022", "Hasło: [redacted]"},
    {"russian dash", "пароль от почты — zima2024snow", "пароль от почты — [redacted]"},
    {"japanese", "パスワード: yk7Rm3qPx9", "パスワード: [redacted]"},
    {"chinese full-width colon", "密码：Qw3rty#88", "密码：[redacted]"},
    {"korean", "비밀번호: Haneul2580!", "비밀번호: [redacted]"},
    {"french non-breaking space", "mot de passe\u00a0: chat1234", "mot de passe\u00a0: [redacted]"},
    {"short pw", "gym pw: Squat4Life", "gym pw: [redacted]"},
    {"pwd without a sign", "old laptop pwd t0mato99", "old laptop pwd [redacted]"},
    {"password word and plain word", "Password reset link expired", nullptr},
    {"login names the user", "Login: jan.kowalski", nullptr},
    {"app password", "App password: abcd efgh ijkl mnop", "App password: [redacted]"},
    // "The password for X is Y" in prose.
    {"password for", "The password for the garage door app is Garage4321.",
     "The password for the garage door app is [redacted]."},
    {"passwort für", "Das Passwort für den Router ist Fritz!Box77.", "Das Passwort für den Router ist [redacted]."},
    {"pin for", "The PIN for Mum's phone is 0412", "The PIN for Mum's phone is [redacted]"},
    {"password policy", "We discussed the password policy is strict now", nullptr},
    {"code is digits", "Keypad at the side gate: code is 1998", "Keypad at the side gate: code is [redacted]"},
    {"zip code", "Their zip code is 90210", nullptr},
    {"door code", "Door code 4417#", "Door code [redacted]#"},
    // Password tables: the column under its header.
    {"markdown table", "| Site | Password |\n|---|---|\n| Netflix | Popcorn!42 |\n\nAfter",
     "| Site | Password |\n|---|---|\n| Netflix | [redacted] |\n\nAfter"},
    {"csv table", "site,user,password\ngithub.com,anna,musicbox\n", "site,user,password\ngithub.com,anna,[redacted]\n"},
    {"pin column of a wiring table", "| Pin | Function |\n| 17 | LED |", nullptr},
    // Files and command lines.
    {"netrc line", "machine api.example.com login me password c9d1e2f3x",
     "machine api.example.com login me password [redacted]"},
    {"netrc lines", "machine ftp.example.org\n  login anna\n  password ftpsecret",
     "machine ftp.example.org\n  login anna\n  password [redacted]"},
    {"pgpass", "db.example:5432:reports:analyst:An4lyst!pg", "db.example:5432:reports:analyst:[redacted]"},
    {"docker login", "docker login -u bot -p Dk9fT2mLq registry.example.com",
     "docker login -u bot -p [redacted] registry.example.com"},
    {"docker run port", "docker run -p 8080:8080 -u 1000:1000 nginx", nullptr},
    {"mysql glued", "mysql -u root -pR00tpass! shop", "mysql -u root -p[redacted] shop"},
    {"password option", "mysqldump --password=Dump3r2020 shop", "mysqldump --password=[redacted] shop"},
    {"password from stdin", "docker login --password-stdin", nullptr},
    {"curl user", "curl -u admin:S3cr3tPass https://ci.example.com", "curl -u admin:[redacted] https://ci.example.com"},
    {"sshpass", "sshpass -p 'Pa55word!' ssh pi@host", "sshpass -p '[redacted]' ssh pi@host"},
    {"variable", "PGPASSWORD=pgpw1234 psql", "PGPASSWORD=[redacted] psql"},
    {"setting", "db_password: hunter2", "db_password: [redacted]"},
    {"compass", "compass: north-east", nullptr},
    {"basic auth", "Authorization: Basic YWRtaW46aHVudGVyMg==", "Authorization: Basic [redacted]"},
    {"bearer", "curl -H 'X: y' Bearer abc123def456ghi", "curl -H 'X: y' Bearer [redacted token]"},
    {"basic training", "Basic training starts Monday", nullptr},
    {"api key header", "X-Api-Key: k3y-Zz91aa", "X-Api-Key: [redacted]"},
    {"slack webhook", "https://hooks.slack.com/services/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 now",
     "https://hooks.slack.com/services/[redacted token] now"},
    {"discord webhook", "https://discord.com/api/webhooks/718341704718746331/lsHUqJoUD-_Ydua_5ZMs1S",
     "https://discord.com/api/webhooks/[redacted token]"},
    {"password parameter", "jdbc:mysql://localhost/shop?user=shop&password=sh0pPw",
     "jdbc:mysql://localhost/shop?user=shop&password=[redacted]"},
    // Keys of more services.
    {"sendgrid", "SG.PtYgjmUhBel31iEl2hpChY.gCfrL1spNxnyVmihA-2O76UMFxFkM", "[redacted key]"},
    {"stripe test", "sk_test_bicBTW5ZE9LFaez7770H2DCp", "[redacted key]"},
    {"npm", "npm_Jupc94tnwlavyfErGPmpGXafq0fjzLczbttO", "[redacted key]"},
    {"mailgun", "mailgun key-c967a64cb14028d512c9791e558e08ba", "mailgun [redacted key]"},
    {"twilio", "SK732881584d8c4fa2815d2802827283e0", "[redacted key]"},
    {"telegram bot", "bot 2765444463:AAM9YpvujA-C5Q52ryFlwRlOEVHzc0X0AWI", "bot [redacted key]"},
    // Seed phrases without a label; a comma-separated list is not one.
    {"seed phrase line", "legal winner thank year wave sausage worth useful legal winner thank yellow", "[redacted]"},
    {"numbered seed phrase",
     "1. abandon\n2. ability\n3. able\n4. about\n5. above\n6. absent\n7. absorb\n8. abstract\n9. absurd\n"
     "10. abuse\n11. access\n12. accident",
     "1. [redacted]\n2. [redacted]\n3. [redacted]\n4. [redacted]\n5. [redacted]\n6. [redacted]\n7. [redacted]\n"
     "8. [redacted]\n9. [redacted]\n10. [redacted]\n11. [redacted]\n12. [redacted]"},
    {"list of words", "carrot, bean, tomato, pepper, garlic, onion, potato, pumpkin, melon, lemon, cherry, apple",
     nullptr},
    {"eleven words", "legal winner thank year wave sausage worth useful legal winner thank", nullptr},
    // Cards' security codes, UK bank details.
    {"cvv label", "Visa 4111 1111 1111 1111 exp 09/27 CVV 737", "Visa [redacted card] exp 09/27 CVV [redacted]"},
    {"cvv after a card", "5555555555554444 11/26 412", "[redacted card] 11/26 [redacted]"},
    {"sort code and account", "Sort code: 20-32-06\nAccount number: 73184522",
     "Sort code: [redacted]\nAccount number: [redacted]"},
    {"account number alone", "Account number: 73184522", nullptr},
    {"isbn", "ISBN 978-0-13-468599-1 and 9780262033848", nullptr},
    // Paths.
    {"windows path line", "D:\\Backups\\Photos2019", nullptr},
    {"unix path line", "~/Library/Notes2024", nullptr},
    // A passphrase is the rest of its sentence, not its first word; after
    // "is" only when it reads as one.
    {"passphrase of words", "ssh key passphrase: velvet tractor orbit pancake", "ssh key passphrase: [redacted]"},
    {"passphrase to its sentence end", "VeraCrypt passphrase = marble kettle sunrise gravel. Don't lose it.",
     "VeraCrypt passphrase = [redacted]. Don't lose it."},
    {"passphrase is words", "My GPG passphrase is crimson walrus juggles pretzels.",
     "My GPG passphrase is [redacted]."},
    {"passphrase is prose", "The passphrase is stored in the safe.", nullptr},
    {"phrase naming what it opens", "Passphrase für den SSH-Schlüssel: grüne Wiese blaue Tasse",
     "Passphrase für den SSH-Schlüssel: [redacted]"},
    {"phrase label holding a password word", "Frase de contraseña = mesa silla lámpara ventana",
     "Frase de contraseña = [redacted]"},
    {"quoted phrase", "GPG passphrase \"lemon rocket violin harbor\" - keep it off the NAS",
     "GPG passphrase \"[redacted]\" - keep it off the NAS"},
    {"phrase on the line after its label", "Disk passphrase:\nquiet meadow under frost\nSet up by IT.",
     "Disk passphrase:\n[redacted]\nSet up by IT."},
    {"short line after a phrase on its own line", "Disk passphrase:\nquiet meadow under frost\nSet up",
     "Disk passphrase:\n[redacted]\nSet up"},
    {"phrase listed a word to a line", "Recovery phrase (Trezor):\n1. walnut\n2. glacier\n3. tomato\n\nDone",
     "Recovery phrase (Trezor):\n1. [redacted]\n2. [redacted]\n3. [redacted]\n\nDone"},
    {"phrase after an arrow", "GPG key passphrase -> amber falcon quiet river", "GPG key passphrase -> [redacted]"},
    {"phrase below a line naming it", "The wallet's recovery phrase is written below:\nmaple cobalt sunrise anchor",
     "The wallet's recovery phrase is written below:\n[redacted]"},
    // A password in a sentence about logging in; the user name stays.
    {"login sentence", "Login for the router admin page is admin and Xk8#pQ2wz7",
     "Login for the router admin page is admin and [redacted]"},
    {"login sentence names the user", "User name is jsmith42, password Tr4ck!Pad99",
     "User name is jsmith42, password [redacted]"},
    {"login sentence with glued signs", "login user:jsmith42 password:Hunter2024x",
     "login user:jsmith42 password:[redacted]"},
    {"german login sentence", "Anmeldung am Router mit Benutzer admin und Eltern#Haus55, bitte nicht ändern.",
     "Anmeldung am Router mit Benutzer admin und [redacted], bitte nicht ändern."},
    {"login sentence over its colon", "Identifiants du routeur :\nadmin / Rout3ur&Salon",
     "Identifiants du routeur :\nadmin / [redacted]"},
    {"versions and tickets in a login sentence", "Login fails since DSM7.2.1-69057 on 2024-06-03, see INC0012345.",
     nullptr},
    {"password shape in another sentence", "Login works again. The Fritz7590 box arrived.", nullptr},
    {"plain word between a login and its password", "Login:\nadmin\nhunter2024x", "Login:\nadmin\n[redacted]"},
    // A label word in prose, with a plain word or a date after "is".
    {"secret in prose", "The secret is butter. Lots of it.", nullptr},
    {"token is valid", "My metro token is valid until Friday.", nullptr},
    {"password is wrong", "Das Passwort ist falsch, sagt die App.", nullptr},
    {"token is a date", "The token is 2025-03-31 onwards", nullptr},
    {"password is a plain word", "The wifi password is sunshine", "The wifi password is [redacted]"},
    {"token is shaped", "The token is abc123xyz", "The token is [redacted]"},
    {"prose after a label and a colon", "Token: valid until Friday", nullptr},
    {"tools named after talk of passwords", "Passwords\nPassword manager: Bitwarden\nPassword reset: done", nullptr},
    {"password after a topic label", "Password reset: Hunter2024!", "Password reset: [redacted]"},
    // Talk of passwords opens no window for names and tickets.
    {"names and tickets after talk of passwords",
     "Remind IT that the password reset page is broken\nTicket: INC0012345\nOwner: Priya", nullptr},
    {"password after a label line still masked", "New password for the portal:\nswordfish",
     "New password for the portal:\n[redacted]"},
    // Public identifiers.
    {"donation address", "Donations welcome! BTC: bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", nullptr},
    {"donation label with its accents", "Doações: Zq8Lm3Xv7Rt2Wp9Kd4Hs", nullptr},
    {"address with its checksum", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", nullptr},
    {"address with a wrong checksum", "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", "[redacted token]"},
    {"ethereum address", "ETH: 0x71C7656EC7ab88b098defB751B7401B5f6d8976F", nullptr},
    {"digest after an image name",
     "image: ghcr.io/acme/auth-service@sha256:4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945",
     nullptr},
    {"hex run after a token label", "token: 4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945",
     "token: [redacted]"},
    {"a label after a label", "[1] Lösenord — folder: Notes, edited today", nullptr},
    {"model names near credentials", "Zugangsdaten kommen per Post.\nBildschirm: Dell U2723QE\nLaptop: ThinkPad X1",
     nullptr},
    // A passphrase of ordinary words after a password's or a phrase's label.
    {"passphrase beginning with a word of how", "ssh key passphrase: correct horse battery staple",
     "ssh key passphrase: [redacted]"},
    {"pass phrase of words", "pass phrase: orange tiger velvet mountain", "pass phrase: [redacted]"},
    {"kennwort of words", "Kennwort: Tanne Wolke Fahrrad Spiegel", "Kennwort: [redacted]"},
    {"mot de passe of words", "mot de passe : cheval correct pile agrafe", "mot de passe : [redacted]"},
    {"password of words in quotes", "Password: \"correct horse battery staple\"", "Password: \"[redacted]\""},
    {"prose after a password label", "Password: stored in the safe at home", nullptr},
    {"what a password is, in words", "The password is wrong every single time", nullptr},
    // Markdown and documentation.
    {"image embed", "![[Engelbart.jpg]]\nEngelbart.jpg", nullptr},
    {"embed of a heading", "![[lucide-calendar.svg#icon]]", nullptr},
    {"placeholder after a password label", "password: <password>\nPassword: <your-password>", nullptr},
    {"placeholders of a command", "sync-cli login --password <password> --mode <standard|e2ee>", nullptr},
    {"wiki link with its text", "[[Dev/Git workflow|feature/JIRA-4821-export-to-pdf]]", nullptr},
    {"file name as a line", "IMG_20230714_183455_HDR_edited_v2_FINAL", nullptr},
    {"file name with its extension", "Screenshot_20240402-093011.png", nullptr},
    // Things of other trades that look like codes.
    {"branch names", "feature/JIRA-4821-export-to-pdf\nbugfix/fix-null-pointer-in-SyncManager\nrelease/v2.14.0-rc.3",
     nullptr},
    {"chemical formulas", "C8H10N4O2\nK4[Fe(CN)6]\u00B73H2O\nC12H22O11", nullptr},
    {"receipt numbers", "Receipt number: 2023-0603-4471-0098\nAmazon order 302-4417839-5120341", nullptr},
    {"versions", "3.2.0-beta.4+build.20240412\nVersion: v4.12.3-hotfix.2\ntorch==2.2.1+cu121", nullptr},
    {"digest of a tagged image",
     "nginx:1.25.4-alpine@sha256:a4eb3f2c1d0e9b8a7f6e5d4c3b2a19f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2", nullptr},
    // Prose in scripts without spaces between words.
    {"chinese sentence with a number",
     "\u706B\u8F66\u7968\u5DF2\u7ECF\u4E70\u597D\u4E86\uFF0C\u8F66\u6B21G1234\uFF0C\u4E8C\u53F7\u8F66\u53A2\u3002",
     nullptr},
    {"japanese sentence",
     "\u300E\u30CE\u30EB\u30A6\u30A7\u30A4\u306E\u68EE\u300F\u3092\u8AAD\u307F\u7D42\u3048\u305F\u3002", nullptr},
    // A title pasted from a terminal: its escape codes are shown escaped, not masked.
    {"terminal colours", "\x1b[32mPASSED\x1b[0m_2024-04-12", nullptr},
};

class MaskTable : public ::testing::TestWithParam<MaskCase> {};

} // namespace

TEST_P(MaskTable, MasksAsExpectedAndIsStable)
{
    const MaskCase& c = GetParam();
    const QString input = QString::fromUtf8(c.input);
    const QString expected = c.expected ? QString::fromUtf8(c.expected) : input;
    const QString masked = Redactor::mask(input);
    EXPECT_EQ(masked, expected);
    EXPECT_EQ(Redactor::mask(masked), masked);
    EXPECT_EQ(Redactor::holdsSecret(input), c.expected != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Redactor, MaskTable, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

TEST(Redactor, TitleGivesContextToTheFirstLines)
{
    const QString body = QStringLiteral("hunter22\nWe moved in last spring");
    EXPECT_EQ(Redactor::mask(body), body);
    const QString masked = Redactor::mask(body, QStringLiteral("Home Wi-Fi"));
    EXPECT_EQ(masked, QStringLiteral("[redacted]\nWe moved in last spring"));
    EXPECT_FALSE(masked.contains(QStringLiteral("Home")));

    // A text that begins with its title, or an empty title: the text alone.
    EXPECT_EQ(Redactor::mask(QStringLiteral("Wi-Fi\nhunter22"), QStringLiteral("Wi-Fi")),
              QStringLiteral("Wi-Fi\n[redacted]"));
    EXPECT_EQ(Redactor::mask(body, QString()), body);
    // A title of several lines is cut off whole.
    EXPECT_EQ(Redactor::mask(QStringLiteral("plain"), QStringLiteral("two\nlines")), QStringLiteral("plain"));
}

TEST(Redactor, MaskPrefixMasksBeforeCutting)
{
    const QString text = QStringLiteral("Card 4111 1111 1111 1111 and more text after it");
    // Cutting first would leave "Card 4111 1111 11", which no check recognises.
    EXPECT_EQ(Redactor::mask(text.left(17)), text.left(17));
    EXPECT_EQ(Redactor::maskPrefix(text, 17), QStringLiteral("Card "));
    EXPECT_EQ(Redactor::maskPrefix(text, 25), QStringLiteral("Card [redacted card] and "));
    EXPECT_EQ(Redactor::maskPrefix(text, 1000), Redactor::mask(text));
    EXPECT_EQ(Redactor::maskPrefix(text, 0), QString());
    EXPECT_EQ(Redactor::maskPrefix(QStringLiteral("hunter22\nx"), QStringLiteral("Wi-Fi"), 12),
              QStringLiteral("[redacted]\nx"));
}

TEST(Redactor, PredicatesDecideByShape)
{
    EXPECT_TRUE(Redactor::looksLikeToken(QStringLiteral("abc123def456ghi7"), 16));
    EXPECT_FALSE(Redactor::looksLikeToken(QStringLiteral("abc123def456ghi"), 16));
    EXPECT_FALSE(Redactor::looksLikeToken(QStringLiteral("2024-05-01T10:00:00Zabc"), 16));
    EXPECT_FALSE(Redactor::looksLikeToken(QStringLiteral("https1234567890abcdef"), 16));
    EXPECT_FALSE(Redactor::looksLikeToken(QStringLiteral("a-b-c-d-e-f1234567890"), 16));
    EXPECT_TRUE(Redactor::looksLikeToken(QStringLiteral("123e4567-e89b-12d3-a456-426614174000"), 32));

    EXPECT_TRUE(Redactor::looksLikeStandaloneSecret(QStringLiteral("PASSWORD1")));
    EXPECT_FALSE(Redactor::looksLikeStandaloneSecret(QStringLiteral("ABCDEFGH")));
    EXPECT_TRUE(Redactor::looksLikeStandaloneSecret(QStringLiteral("abcdefgh1234")));
    EXPECT_FALSE(Redactor::looksLikeStandaloneSecret(QStringLiteral("a-b-c-d1X")));
    EXPECT_FALSE(Redactor::looksLikeStandaloneSecret(QStringLiteral("www.Example1.com")));

    EXPECT_TRUE(Redactor::looksLikeSecretValue(QStringLiteral("1234")));
    EXPECT_FALSE(Redactor::looksLikeSecretValue(QStringLiteral("12:30")));
    EXPECT_TRUE(Redactor::looksLikeSecretValue(QStringLiteral("blue horse")));
    EXPECT_FALSE(Redactor::looksLikeSecretValue(QStringLiteral("blue horse:")));
    EXPECT_FALSE(Redactor::looksLikeSecretValue(QStringLiteral("a very long sentence")));
    EXPECT_FALSE(Redactor::looksLikeSecretValue(QStringLiteral("me@example.com")));
    EXPECT_FALSE(Redactor::looksLikeSecretValue(QStringLiteral("[redacted]")));

    EXPECT_TRUE(Redactor::luhnValid(QStringLiteral("4111-1111-1111-1111")));
    EXPECT_FALSE(Redactor::luhnValid(QStringLiteral("4111 1111 1111")));       // 12 digits
    EXPECT_FALSE(Redactor::luhnValid(QStringLiteral("41111111111111111111"))); // 20 digits
    EXPECT_TRUE(Redactor::luhnValid(QString::fromUtf8("٤١١١١١١١١١١١١١١١")));   // Arabic-Indic digits

    EXPECT_TRUE(Redactor::ibanValid(QStringLiteral("GB82 WEST 1234 5698 7654 32")));
    EXPECT_TRUE(Redactor::ibanValid(QStringLiteral("NO9386011117947"))); // 15, the shortest
    EXPECT_FALSE(Redactor::ibanValid(QStringLiteral("GB82 WEST 1234")));
}

TEST(Redactor, ApplyReplacementsKeepsTheFirstOfOverlappingFindings)
{
    const QString text = QStringLiteral("0123456789");
    EXPECT_EQ(Redactor::applyReplacements(text, {}), text);
    EXPECT_EQ(Redactor::applyReplacements(text, {{3, 8, "B"}, {0, 5, "A"}, {3, 4, "C"}}), QStringLiteral("A56789"));
    // Same start: the one found first.
    EXPECT_EQ(Redactor::applyReplacements(text, {{2, 4, "X"}, {2, 6, "Y"}}), QStringLiteral("01X456789"));
    // A range outside the text is never applied.
    EXPECT_EQ(Redactor::applyReplacements(text, {{8, 12, "Z"}}), text);
    // Nor one that begins or ends inside a label or placeholder; one that
    // holds a label whole is.
    const QString labelled = QStringLiteral("a [redacted token]b {{secret_12}} c");
    for (const Redactor::Replacement& r : {Redactor::Replacement{12, 20, "X"}, Redactor::Replacement{0, 5, "X"},
                                           Redactor::Replacement{19, 24, "X"}, Redactor::Replacement{28, 35, "X"}})
        EXPECT_EQ(Redactor::applyReplacements(labelled, {r}), labelled) << r.start << ".." << r.end;
    EXPECT_EQ(Redactor::applyReplacements(labelled, {{2, 19, "X"}}), QStringLiteral("a X {{secret_12}} c"));
    EXPECT_EQ(Redactor::applyReplacements(labelled, {{20, 33, "Y"}}), QStringLiteral("a [redacted token]b Y c"));
}

// The vault swaps secrets it knows before the engine looks: a phrase that
// holds one ("violin", a word of an earlier recovery list) is still redacted
// around it, and no word of it goes out.
TEST(Redactor, APhraseHoldingAKnownSecretIsRedactedAroundIt)
{
    SecretVault vault;
    vault.redactText(QStringLiteral("Recovery phrase:\n1. walnut\n2. violin"));
    const QString sent = vault.redactText(QStringLiteral("GPG passphrase: lemon rocket violin harbor"));
    for (const char* word : {"lemon", "rocket", "violin", "harbor"})
        EXPECT_FALSE(sent.contains(QLatin1StringView(word))) << sent.toStdString();
    EXPECT_EQ(vault.restore(sent), QStringLiteral("GPG passphrase: lemon rocket violin harbor"));
}

TEST(Redactor, RedactUsesTheVaultsPlaceholders)
{
    SecretVault vault;
    const QString text = QStringLiteral("password: hunter2xyz\nCard 4111 1111 1111 1111");
    const QString redacted = Redactor::redact(text, vault);
    EXPECT_EQ(redacted, QStringLiteral("password: {{secret_1}}\nCard {{secret_2}}"));
    EXPECT_EQ(vault.restore(redacted), text);
    // Placeholders are not redacted again.
    EXPECT_EQ(Redactor::redact(redacted, vault), redacted);
}

TEST(Redactor, LongHostileInputStaysFast)
{
    // Begin lines without an end line, blanks after a PIN word, long digit runs:
    // each must stay linear. The test fails by timing out, never by a figure.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\n");
    text += QStringLiteral("pin") + QString(5000, u' ') + QString(5000, u'7');
    text += QString(20000, u'a') + QStringLiteral("1");
    const QString masked = Redactor::mask(text);
    EXPECT_EQ(Redactor::mask(masked), masked);
}

TEST(Redactor, MaskingAMaskedTextChangesNothing)
{
    // Texts where a later pass, or the masking itself, once changed what an
    // earlier one saw on the next run.
    const QString texts[] = {
        // A masked labelled line inside a context window is no two-word password.
        QStringLiteral("password: hunter2xyz\nPIN: 12322\ncontraofña: gato12%1\n").arg(QString(21, QChar(0))),
        // An IBAN closes the window that its label would have kept open.
        QString::fromUtf8("password: x\nGB82 WEST 1234 5698 7654 32\n4\u0968\u0969\u096a\u096b\u096c\n"),
        // A card joined by dashes to a run that becomes a token once the card is gone.
        QStringLiteral("6-42661417743567-e89b-12d3-a456-426614177400unter22_"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyz123456-x-4111-1111-1111-1111"),
        QStringLiteral("x=abcdefghijklmnop1-2-4111-1111-1111-1111"),
        // A value masked on the next line once hid the password before it,
        // which the second look then found.
        QString::fromUtf8("api_key=sk-or\xd7v0-decabfABCWi\xe2\x80\x91"
                          "Fi\n\xef\xbb\xa4s\xb6sw\xc3\xb6rd: Gr\xc3"
                          "1234,pin:\n"
                          "secrea\xbfp\xc3\xa4s\xb6sw\xc3\xb6rd: Gr\xc3"
                          "1234,pin:\nsecreanedoe4nnnnnnn\xbc\xc3roonnnt"),
        // Vertical space at the end of a masked line keeps its lines apart.
        QStringLiteral(
            "Wi-Fi at home\nhunter22\nRouter:\nswordfish9\v\n\n\nBlueHorse77!\nThe network is called: Guest5G\n"),
    };
    for (const QString& text : texts) {
        const QString masked = Redactor::mask(text);
        EXPECT_EQ(Redactor::mask(masked), masked) << text.toStdString();
        EXPECT_FALSE(masked.contains(QStringLiteral("1234,pin"))) << masked.toStdString();
    }
    // A window used up by labelled values stays used up when they are masked:
    // "Router:" is a label line inside the window, not a new context line.
    QString labelled;
    for (int i = 0; i < 11; ++i)
        labelled += QStringLiteral("the key: v1v2v3\n");
    const QString window = QStringLiteral("Wi-Fi\n") + labelled + QStringLiteral("Router:\nhunter22\nswordfish9\n");
    QString expected = QStringLiteral("Wi-Fi\n")
                       + labelled.replace(QStringLiteral("v1v2v3"), QStringLiteral("[redacted]"))
                       + QStringLiteral("Router:\n[redacted]\nswordfish9\n");
    EXPECT_EQ(Redactor::mask(window), expected);
    EXPECT_EQ(Redactor::mask(expected), expected);

    // A single character is never a password, whatever vertical space follows it.
    const QString lone = QStringLiteral("Wi-Fi\nR\r\r\r\r\r\r\n");
    EXPECT_EQ(Redactor::mask(lone), lone);
}
