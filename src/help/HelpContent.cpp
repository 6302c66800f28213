// The pages of the built-in help. The texts name what this build does on
// Linux: the notes folder (a vault, a graph, a folder of Markdown), this computer,
// Ctrl for the command key, the reminders folder, window snapshots taken by
// Kestrin on X11 and by the desktop's screenshot portal on Wayland.
#include "help/HelpTopic.h"

namespace kestrin::HelpTopics {

namespace {

using Kind = HelpAction::Kind;

// Both constants are QString objects built when the program starts up, and the pages read them
// only when a page function runs. Don't build a page from the initialiser of a static in another
// source file: the order between files isn't fixed, and the text could be put together before
// these exist.
const QString kMakerDomain = QStringLiteral("kestrin.app");
// Joined into the text of troubleshootingPage and aboutPage, so a change here reaches both, and
// the help search as well, since it reads the finished paragraphs.
const QString kMakerEmail = QStringLiteral("hello@kestrin.app");

// Like the other page functions, it builds a new list on each call, in the order the blocks are to
// be read. Long texts are split into adjacent literals that the compiler joins with nothing
// between them, so each piece has to carry its own blank at the break: without the one after
// "plain language," the words would run together on screen, and a search for the phrase would
// fail.
QList<HelpBlock> startPage()
{
    // The three steps are a numbered list because they depend on their order: key, folder, first
    // sync. The two closing buttons add no words to the search text, so what they open has to be
    // named in a text block if a search is to find it.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Kestrin reads your notes on this computer and lets you ask questions about them in plain language, "
            "search them, and capture new notes. Your notes stay on this computer; only the text a question needs "
            "is sent to an AI model, with your own key.")),
        HelpBlock::heading(QStringLiteral("Set up in three steps")),
        HelpBlock::steps({
            QStringLiteral("Paste your OpenRouter key on the first screen. You can create one at "
                           "openrouter.ai/keys; one key powers everything."),
            QStringLiteral("Choose the folder your notes are in: an Obsidian vault, a Logseq graph or any folder of "
                           "Markdown files. Kestrin reads its files as your account can; Linux asks for no "
                           "permission. The optional features are offered the first time you use them."),
            QStringLiteral("Wait for the first sync. A few thousand notes take a minute or two; the sync icon at "
                           "the top right spins while it reads (hover over it for progress)."),
        }),
        HelpBlock::heading(QStringLiteral("Then try")),
        HelpBlock::bullets({
            QStringLiteral("“What did I decide about …, and when?”"),
            QStringLiteral("“What are my open to-dos?”"),
            QStringLiteral("“What themes keep coming up in my ideas?”"),
            QStringLiteral("“Pull up every link I saved about design”"),
        }),
        HelpBlock::button(HelpAction::of(Kind::tour)),
        HelpBlock::button(HelpAction::of(Kind::permissions)),
    };
}

// The limit of about 40 notes is written out twice, in the first paragraph and in the last list,
// and is not taken from a constant: change both together. Ctrl+N and Ctrl+S are likewise repeated
// in shortcutsPage.
QList<HelpBlock> askPage()
{
    // The sample request stands in curly double quotes while the apostrophes are plain. The help
    // search compares characters exactly, apart from case, so typing "you'd" finds this page, but
    // a phrase typed with straight double quotes would not match the sample.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Type a question in the box in the middle of the window and press Return. The app finds the notes "
            "that matter (it looks through hundreds and reads up to about 40 in full), then the AI answers from "
            "them.")),
        HelpBlock::heading(QStringLiteral("Reading an answer")),
        HelpBlock::bullets({
            QStringLiteral("The small raised numbers (¹ ²) are citations: click one to open that note. The Sources "
                           "list on the right shows every note behind the answer."),
            QStringLiteral("Links found in your notes appear as cards under the answer."),
            QStringLiteral("Ask follow-up questions in the same chat; New chat (Ctrl+N) starts over. The stop "
                           "button ends an answer early."),
            QStringLiteral("Save as note (Ctrl+S) saves the answer as a new note: your question becomes the title, "
                           "the cited notes become Sources."),
        }),
        HelpBlock::heading(QStringLiteral("Changing notes")),
        HelpBlock::paragraph(QStringLiteral(
            "Ask it to fix, rewrite, append to or create a note (“make the links in my wifi note clickable”). "
            "Every change appears as a card first and only happens when you approve it, with undo and a backup.")),
        HelpBlock::heading(QStringLiteral("Good to know")),
        HelpBlock::bullets({
            QStringLiteral("Ask the way you'd ask a person; you don't need keywords."),
            QStringLiteral("Very broad questions are answered from the ~40 most relevant notes, not every note in "
                           "your library."),
        }),
    };
}

// Covers two subjects under one topic: the paragraphs before the "Discover" heading describe Home,
// and what follows it describes Discover. Keep that order, because the Home text introduces
// Discover as one of the things below the box.
QList<HelpBlock> discoverPage()
{
    // Menu paths are written with the arrow character, here as on the other pages. A query of
    // "settings → home" finds this page, while "settings > home" does not, as nothing converts one
    // sign to the other.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Home (the house at the top left, Ctrl+0) is where Kestrin opens: ask from the big box, or start a note "
            "by dictating, writing or from what you copied. Below it: the notes you were working on, Discover, your "
            "recent lists (to-dos and plans), links saved in recent notes, and what you asked lately. Asking from "
            "Home starts a new chat.")),
        HelpBlock::paragraph(QStringLiteral(
            "Your lists shows each list as its note holds it, ticked boxes and all. Notes with passwords or keys "
            "never show a preview.")),
        HelpBlock::heading(QStringLiteral("Discover")),
        HelpBlock::paragraph(QStringLiteral(
            "Discover shows connections between what you've written lately and what you wrote before (“You just "
            "wrote … · back in March 2025 you wrote …”), notes written on this day in earlier years, and the links "
            "in them as pictures.")),
        HelpBlock::bullets({
            QStringLiteral("Click a card to read the older note. Right-click it to open the note you just wrote."),
            QStringLiteral("Show me something else (↻) finds other connections; Hide (eye) turns Discover off. "
                           "Settings → Home turns it back on."),
            QStringLiteral("Candidates are found on this computer. To keep only meaningful ones, the titles and "
                           "short excerpts of a few pairs are checked by Zid with your key, with passwords masked. "
                           "Notes in hidden folders and notes containing passwords or keys are never shown or sent."),
            QStringLiteral("Daily find: one of these connections as a notification, at most once a day around the "
                           "time you usually write. It shows note titles only, and clicking it opens the older note. "
                           "Turn it on from Discover, or in Settings → Home."),
            QStringLiteral("Link pictures come from the sites themselves; when a site has none, the app takes a "
                           "screenshot of the page on this computer (switch off with Show link previews)."),
        }),
    };
}

QList<HelpBlock> searchPage()
{
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Switch to Search (Ctrl+2, or the toggle at the top) for instant results as you type. It matches words "
            "and meaning, runs entirely on this computer and costs nothing.")),
        HelpBlock::bullets({
            QStringLiteral("Folder names work too: “todo” finds notes in a _TODO folder."),
            QStringLiteral("Click a result to read it on the right; Esc clears the search."),
        }),
    };
}

// List items are joined with a single blank for searching, so a phrase may run over the border of
// two items: "there. right-click a reminder" matches the end of the first bullet and the start of
// the second. Reordering the bullets changes such matches but not those within one item.
QList<HelpBlock> remindersPage()
{
    // The strip described here is seven days long, today plus six. That number and the Ctrl+3
    // shortcut are plain text, so they have to be edited by hand when the behaviour changes.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "The Reminders tab (Ctrl+3) shows your reminders by day, so you can clear the pile instead of snoozing "
            "things one by one. They stay in your reminders folder; changes show up in your other task apps as "
            "usual.")),
        HelpBlock::bullets({
            QStringLiteral("The week strip shows today and the next six days with how many reminders each has. "
                           "Drag reminders onto a day to move them there."),
            QStringLiteral("Right-click a reminder for Today, Tomorrow, This Weekend, Next Week or Pick a Date. "
                           "Select several (Ctrl-click or Shift-click) to move them together."),
            QStringLiteral("Plan My Week spreads your overdue reminders over the coming weekdays, the most "
                           "important first and the fewest on busy days. You see the plan before anything moves."),
            QStringLiteral("Click the circle to complete a reminder. Every change can be undone from the bar at the "
                           "bottom."),
            QStringLiteral("Moving a reminder keeps its time of day, and its alert moves with it."),
            QStringLiteral("You can ask about reminders too: “What's overdue?”, “What did I plan for Friday?”, "
                           "“Remind me to call Anna on Thursday” (a new reminder is shown for you to approve first)."),
        }),
    };
}

// Each inner pair of braces in the table becomes one Row, the way to capture first and its effect
// second, so a row needs exactly two strings. The four keyboard shortcuts in it appear again in
// shortcutsPage with shorter descriptions; a changed key has to be edited in both places.
QList<HelpBlock> capturePage()
{
    // A row is searched as key, blank, description. The fourth row gives "ctrl+shift+v make a note
    // from what's on the clipboard.", so a query can match the key, the description or a phrase
    // across the two.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Turn anything into a tidy note. The AI writes it; you review the title, text and suggested folder "
            "before it's saved to your notes.")),
        HelpBlock::heading(QStringLiteral("Ways to capture")),
        HelpBlock::table({
            {QStringLiteral("Ctrl+Alt+Super+N, from any app"),
             QStringLiteral("Snaps the window you're looking at. In a browser it also reads the page.")},
            {QStringLiteral("Tray icon"),
             QStringLiteral("Capture what I'm looking at, or make a note from the clipboard.")},
            {QStringLiteral("Drop onto the window"), QStringLiteral("A link, text, PDF, Word document or image.")},
            {QStringLiteral("Ctrl+Shift+V"), QStringLiteral("Make a note from what's on the clipboard.")},
            {QStringLiteral("Ctrl+Alt+N, or the pencil menu at the top right"),
             QStringLiteral("Dictate: just talk, it becomes a clean note.")},
            {QStringLiteral("Ctrl+Shift+N, or the pencil at the top right"), QStringLiteral("Write a note yourself.")},
        }),
        HelpBlock::paragraph(QStringLiteral(
            "The review also shows related notes you already have, so you can add to one instead of creating a "
            "duplicate.")),
        HelpBlock::note(QStringLiteral(
            "Capture asks for window snapshots the first time. On an X11 desktop Kestrin takes the window's picture "
            "itself; on Wayland the desktop's screenshot portal takes it and may ask you first. A screenshot is sent "
            "to the AI as an image, so passwords visible on screen can't be "
            "masked.")),
    };
}

// The ten-minute wait is spelled out in the text and not read from a setting or constant, so it
// has to follow the real delay by hand. The menu path ends in the name of the option, which should
// stay worded as the user sees it.
QList<HelpBlock> linksPage()
{
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Optional (Settings → Capture → Expand links in new notes). For notes you create from now on, the pages "
            "they link to are read from this computer and a short “About the links” section is added to the end of "
            "the note, once you've left it alone for 10 minutes.")),
        HelpBlock::bullets({
            QStringLiteral("Older notes are never changed in bulk: open one and choose Expand links to preview and "
                           "add it."),
            QStringLiteral("It only adds text, never changes yours, and keeps a backup (Restore previous version in "
                           "the note's ⋯ menu)."),
        }),
    };
}

// The two connect buttons differ only in their agent, and HelpAction's comparison takes the agent
// into account for this kind, so they count as different actions. For the other buttons the agent
// is a filler that the comparison skips. Each button follows the text that explains it, and the
// order matters: the second step speaks of "the prompt below", which is the copyPrompt button
// right after the list.
QList<HelpBlock> agentsPage()
{
    // The terminal examples near the end contain <id> as literal characters. A view that read
    // these texts as HTML would take it for a tag and drop it, so the text is meant to be shown as
    // plain text.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Claude Code and Codex (the Codex app in ChatGPT, and the Codex command line) can search and read your "
            "notes through a small command, kestrin. Connecting takes one click: it installs the command and "
            "teaches the AI tool how to use it.")),
        HelpBlock::button(HelpAction::connect(Agent::claudeCode)),
        HelpBlock::button(HelpAction::connect(Agent::codex)),
        HelpBlock::note(QStringLiteral(
            "The ordinary ChatGPT chat can't run commands on this computer, so it can't read your notes. Use Codex "
            "(in ChatGPT, or the Codex command line) for this.")),
        HelpBlock::heading(QStringLiteral("What connecting does")),
        HelpBlock::bullets({
            QStringLiteral("Installs the command at ~/.local/bin/kestrin (it reads the same index as the app)."),
            QStringLiteral("Adds a skill, instructions the AI reads only when you ask about your notes: "
                           "~/.claude/skills/kestrin for Claude Code, ~/.codex/skills/kestrin for Codex."),
            QStringLiteral("Gemini CLI gets a short marked section in its instructions file (Settings → Agents), "
                           "removed cleanly if you disconnect."),
        }),
        HelpBlock::heading(QStringLiteral("Try it")),
        HelpBlock::steps({
            QStringLiteral("Start a new session: a new Claude Code session, or a new task in Codex (skills load when "
                           "a session starts)."),
            QStringLiteral("Ask something about your notes, for example the prompt below."),
            QStringLiteral("It runs kestrin search, reads the best notes, and answers with the note titles it used. "
                           "The first time, Codex may ask to run the command: allow it."),
        }),
        HelpBlock::button(HelpAction::of(Kind::copyPrompt)),
        HelpBlock::heading(QStringLiteral("Safe by default")),
        HelpBlock::bullets({
            QStringLiteral("Read-only: agents can't create, edit or delete anything unless you allow adding notes "
                           "in Settings → Agents."),
            QStringLiteral("Passwords, keys and card numbers are masked in everything the command prints."),
            QStringLiteral("Hide folders in Settings → Agents: hidden folders are never searched or shown to any AI."),
            QStringLiteral("Anything the AI reads goes to its maker (Anthropic for Claude, OpenAI for Codex), like "
                           "anything else you share with it."),
        }),
        HelpBlock::heading(QStringLiteral("Other tools")),
        HelpBlock::paragraph(QStringLiteral(
            "For any other AI tool, copy the instructions from Settings → Agents and paste them into its settings. "
            "In a terminal you can use the command yourself: kestrin search \"…\", kestrin read <id>, kestrin "
            "help.")),
        HelpBlock::button(HelpAction::of(Kind::agentsSettings)),
    };
}

// The page has no opening heading, so the topic's title has to introduce it. The bullets are
// statements to the user about what leaves the computer: the second one lists each number sent
// daily, and has to be extended before anything is added to that set. The masking bullet says
// outright that it gives no guarantee; keep that limit when rewording.
QList<HelpBlock> privacyPage()
{
    return {
        HelpBlock::bullets({
            QStringLiteral("Your notes are read and indexed on this computer. There's no Kestrin account, and your "
                           "notes never go to us."),
            QStringLiteral("Once a day the app sends a few anonymous numbers so we can see it's useful: a random "
                           "identifier made on this computer, the app version, the system version, and how many "
                           "answers, new notes and searches there have been. Never your notes or what you ask. "
                           "Turn it off in Settings → General."),
            QStringLiteral("To answer a question, only the text it needs goes to the AI model through OpenRouter, "
                           "with your own key."),
            QStringLiteral("Passwords, API keys, PINs, recovery codes, card numbers and IBANs are swapped for "
                           "placeholders before anything reaches the AI, and swapped back on this computer. It works "
                           "by patterns and context: a strong safety net, not a guarantee."),
            QStringLiteral("Folders you hide (Settings → Agents) are never sent to any AI model or agent."),
            QStringLiteral("Nothing in your notes changes unless you approve it, and every change keeps a backup."),
        }),
    };
}

// The Permissions button comes after the paragraph that introduces the screen, and opens the same
// screen as the one on startPage. A button counts as an empty part when the search text is joined,
// which leaves two blanks where it stands: "on or off." and "on an x11 desktop" are two blanks
// apart, so a query with one blank between them finds nothing.
QList<HelpBlock> permissionsPage()
{
    // How X11 and Wayland differ in taking snapshots is told here, in capturePage and in
    // troubleshootingPage; a change in that behaviour touches all three.
    return {
        HelpBlock::paragraph(QStringLiteral(
            "Linux asks for no permission to read your notes: Kestrin reads the files of your notes folder as your "
            "own account can. Your reminders folder, the microphone (dictation), window "
            "snapshots (capture; on Wayland through the desktop's screenshot portal), the page address (capture in a "
            "browser) "
            "and notifications (the daily find) are optional.")),
        HelpBlock::paragraph(QStringLiteral(
            "Each optional one is asked for the first time you use its feature, with a short card that says what "
            "it's for. Choose Not now and only that feature stays off.")),
        HelpBlock::paragraph(
            QStringLiteral("The Permissions screen shows which are on, and lets you turn each one on or off.")),
        HelpBlock::button(HelpAction::of(Kind::permissions)),
        HelpBlock::note(QStringLiteral("On an X11 desktop window snapshots are always available. On Wayland the "
                                       "desktop's screenshot portal asks you, "
                                       "in its own window, each time a capture takes a picture.")),
    };
}

// This table only describes the keys and binds none of them, so a new or changed shortcut needs
// its row edited by hand, along with the other pages that mention it, such as askPage, searchPage,
// remindersPage and capturePage.
QList<HelpBlock> shortcutsPage()
{
    // In rows with several keys, the two cells pair up by position: the third key, Ctrl+3, goes
    // with the third name, Reminders, as remindersPage also says. Insert a key and its name at the
    // same place in both cells.
    return {
        HelpBlock::table({
            {QStringLiteral("Ctrl+Alt+Super+N"), QStringLiteral("Capture what you're looking at (from any app)")},
            {QStringLiteral("Ctrl+N"), QStringLiteral("New chat")},
            {QStringLiteral("Ctrl+0"), QStringLiteral("Home")},
            {QStringLiteral("Ctrl+1 / Ctrl+2 / Ctrl+3 / Ctrl+4"),
             QStringLiteral("Ask / Search / Reminders / Insights")},
            {QStringLiteral("Ctrl+F"), QStringLiteral("Search, with the keyboard in the search field")},
            {QStringLiteral("Ctrl+S"), QStringLiteral("Save the latest answer as a note, or the note you're editing")},
            {QStringLiteral("Ctrl+Shift+N"), QStringLiteral("Write a new note")},
            {QStringLiteral("Ctrl+Alt+N"), QStringLiteral("Dictate a note")},
            {QStringLiteral("Ctrl+Shift+V"), QStringLiteral("Make a note from the clipboard")},
            {QStringLiteral("Ctrl+Return"), QStringLiteral("In a new note: tidy it up, then save it")},
            {QStringLiteral("Esc"), QStringLiteral("Clear the box, close a note or a sheet")},
            {QStringLiteral("Ctrl+Shift+A"), QStringLiteral("Appearance")},
            {QStringLiteral("Ctrl+,"), QStringLiteral("Settings")},
            {QStringLiteral("Alt+K / Alt+F / Alt+V / Alt+H"), QStringLiteral("The Kestrin, File, View and Help menus")},
            {QStringLiteral("Ctrl+W"), QStringLiteral("Close the window")},
            {QStringLiteral("Ctrl+Q"), QStringLiteral("Quit Kestrin")},
            {QStringLiteral("F1 or Ctrl+?"), QStringLiteral("This help")},
        }),
    };
}

// Each heading is a symptom and the blocks up to the next heading are its remedy. The capture log
// button has to stay directly after its paragraph, which tells the reader to reveal the log
// "below".
QList<HelpBlock> troubleshootingPage()
{
    // The last paragraph is put together at run time around the e-mail constant. The piece before
    // it ends in a blank and the piece after it starts with the full stop, so the address needs no
    // spacing of its own.
    return {
        HelpBlock::heading(QStringLiteral("Capture can't snap windows")),
        HelpBlock::paragraph(QStringLiteral(
            "On an X11 desktop Kestrin takes the window's picture itself; on Wayland the desktop's screenshot portal "
            "takes it, and a desktop without that portal can't snap windows. The Permissions screen says which "
            "your desktop offers.")),
        HelpBlock::heading(QStringLiteral("A capture made the wrong note")),
        HelpBlock::paragraph(QStringLiteral(
            "The capture log records each step (which app, the snapshot, what the AI wrote). Reveal it below and "
            "send it along with your report.")),
        HelpBlock::button(HelpAction::of(Kind::captureLog)),
        HelpBlock::heading(QStringLiteral("“The notes store was busy”")),
        HelpBlock::paragraph(
            QStringLiteral("The notes store was in use by another program. Nothing was lost: try again in a moment.")),
        HelpBlock::heading(QStringLiteral("A note is missing from answers or search")),
        HelpBlock::paragraph(QStringLiteral(
            "Click the sync button at the top right. Check it isn't in a folder hidden in Settings → Agents.")),
        HelpBlock::heading(QStringLiteral("Reporting a problem")),
        HelpBlock::paragraph(
            QStringLiteral(
                "Settings → Agents → Copy diagnostics copies a health check you can paste into an e-mail to ")
            + kMakerEmail + QStringLiteral(". It contains no note text or keys.")),
    };
}

// The one page whose text depends on the build: its first paragraph takes in the version from
// applicationVersion through aboutParagraph. The update button follows it, as that paragraph is
// the one that explains updates.
QList<HelpBlock> aboutPage()
{
    return {
        HelpBlock::paragraph(aboutParagraph(applicationVersion())),
        HelpBlock::button(HelpAction::of(Kind::checkUpdates)),
        HelpBlock::heading(QStringLiteral("Made by Ostrand LLC")),
        HelpBlock::paragraph(kMakerDomain + QStringLiteral(" · questions and problems: ") + kMakerEmail
                             + QStringLiteral(" (Settings → Agents → Copy diagnostics gives a health check to paste "
                                              "in; it contains no note text or keys).")),
    };
}

} // namespace

// The single way to the page functions above. Nothing is cached: each call builds the whole page
// and hands the list over by value, so callers may alter their copy. searchText calls this for its
// topic, and matching calls searchText for each topic, so one non-blank query in the help search
// builds all thirteen pages. Keep the page functions cheap and free of side effects for that
// reason.
QList<HelpBlock> blocks(HelpTopic t)
{
    // There is no default case on purpose of checking: compilers that warn about unhandled enum
    // values can then point out a topic added without a page.
    switch (t) {
    case HelpTopic::start: return startPage();
    case HelpTopic::ask: return askPage();
    case HelpTopic::discover: return discoverPage();
    case HelpTopic::search: return searchPage();
    case HelpTopic::reminders: return remindersPage();
    case HelpTopic::capture: return capturePage();
    case HelpTopic::links: return linksPage();
    case HelpTopic::agents: return agentsPage();
    case HelpTopic::privacy: return privacyPage();
    case HelpTopic::permissions: return permissionsPage();
    case HelpTopic::shortcuts: return shortcutsPage();
    case HelpTopic::troubleshooting: return troubleshootingPage();
    case HelpTopic::about: return aboutPage();
    }
    // Reached only when t holds a value outside the enumerators; the result is an empty page.
    return {};
}

// Takes the version as an argument, so the wording can be produced for a given version without
// rebuilding. "2.0.1" gives "Version 2.0.1. Kestrin updates itself: …". The text is inserted
// unchecked; only a null or empty string is replaced, by 1.2.3.
QString aboutParagraph(const QString& version)
{
    // The brackets around the choice are needed: + binds tighter than ?:, so without them the
    // joined string would become the condition.
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("1.2.3") : version)
           + QStringLiteral(". Kestrin updates itself: it checks once a day and installs updates signed by its "
                            "developer, Ostrand LLC.");
}

// KESTRIN_VERSION has to be defined by the build as a quoted string literal, because
// QStringLiteral works on literals at compile time; a bare number or a missing definition stops
// the compilation. A new version therefore shows up only after this file is compiled again.
QString applicationVersion() { return QStringLiteral(KESTRIN_VERSION); }

// This text is not among the blocks of agentsPage, which holds only the copyPrompt button, so the
// help search never looks in it. Its last sentence asks for the notes used, in line with the step
// on that page saying that the answer names them.
QString examplePrompt()
{
    return QStringLiteral("Search my notes: what did I decide about pricing, and when? Tell me which notes you used.");
}

} // namespace kestrin::HelpTopics
