// Synthetic but realistic note libraries for the benchmarks: N notes in
// several folders, 50 to 3000 characters each, written in plain English from
// word lists and sentence templates (meetings, lists, recipes, trips, reading
// notes, journals, budgets, links, dates spread over years). The same count
// and seed always give the same library, on any machine.
#pragma once

#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>

namespace kestrin::bench {

// Bump when the generated text changes, so cached indexes are rebuilt.
constexpr int kSyntheticLibraryVersion = 2;

// splitmix64: tiny, fast, and the same everywhere (unlike std distributions).
class Random {
public:
    // Two generators with equal seeds return equal sequences. The seed is used as it comes, and
    // zero is as good as any other, because next() adds a nonzero constant before it mixes.
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // One draw. The state moves on by an odd constant and may wrap, which is well defined for
    // unsigned integers, so it visits all 2^64 values before it repeats. The shifts and
    // multiplications then scramble a copy and leave the state itself plain. Every helper below
    // draws through here, so adding, removing or reordering a call anywhere in the generator
    // changes all that follows it.
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    int below(int n) { return n <= 0 ? 0 : int(next() % std::uint64_t(n)); }
    // Both ends are included: between(1, 28) can return 1 and 28. If hi is below lo, below() gets
    // zero or less and the result is lo, without using up a draw.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // Takes the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result lies in [0, 1) and can't reach 1, which chance() relies on.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // With p = 0 this can't be true and with p = 1 it can't be false, but either way it uses up
    // one draw.
    bool chance(double p) { return unit() < p; }
    // Works on Qt lists and on plain arrays such as kinds[] in note(). The list must not be empty:
    // below(0) is 0, so element 0 would be read anyway. The result refers into the list, so the
    // list has to outlive it.
    template <typename List> const auto& pick(const List& list) { return list[below(int(std::size(list)))]; }

private:
    // This is all there is to the generator, so assigning a new Random restarts the sequence.
    // edited() in the generator does just that.
    std::uint64_t state_;
};

// Notes carry a copy of both fields, so a rename here has to be repeated in the notes that point
// to the folder.
struct SyntheticFolder {
    QString id;
    QString name;
};

struct SyntheticNote {
    // Empty in what note() returns; generate() sets it, since only that loop knows the note's
    // position.
    QString id;
    // Set together with folder from the same SyntheticFolder, so the two name one folder.
    QString folderId;
    QString folder;
    // Copied from the text once the text is final. Edits change only the end of the text, so it
    // stays equal to the first line.
    QString title;
    QString text; // the whole plain text; its first line is the title
    QDateTime created;
    // Not earlier than created: note() clamps it and edited() only moves it forward. Both dates
    // are in UTC.
    QDateTime modified;

    // The note as the bulk reader reports it.
    RawNote raw() const
    {
        // The values are matched by position, so this order has to follow the order of RawNote's
        // fields. A swap of two strings would still compile.
        return RawNote{id, title, text, folder, folderId, text::isoUTCMillis(created), text::isoUTCMillis(modified)};
    }
};

namespace words {

// Defines a function that builds its list on the first call and returns the same object from then
// on. The fixed address matters as much as the content, because draw() uses it as the key for the
// sentences a note has left. Being inline, the function shares one list between all sources that
// include this header.
#define KESTRIN_WORDS(name, ...)                                                                                       \
    inline const QStringList& name()                                                                                   \
    {                                                                                                                  \
        static const QStringList l = [] {                                                                              \
            QStringList out;                                                                                           \
            for (const char* s : std::initializer_list<const char*>{__VA_ARGS__})                                      \
                out.append(QString::fromUtf8(s));                                                                      \
            return out;                                                                                                \
        }();                                                                                                           \
        return l;                                                                                                      \
    }

// The length and order of these lists are part of the generated text: a pick is a random number
// modulo the length, so even one word added at the end changes which words come out elsewhere.
// Raise kSyntheticLibraryVersion after any such change. Names in braces are slots for fill() and
// must match its table; a misspelt one stays in the note as typed.
KESTRIN_WORDS(colleagues, "Sam", "Priya", "Jonas", "Maria", "Tom", "Aisha", "Lena", "Marcus", "Chloe", "Daniel", "Yuki",
              "Omar", "Hannah", "Lucas", "Sofia", "Ben", "Grace", "Mateo", "Nina", "Oliver", "Rachel", "Ethan",
              "Fatima", "Leo", "Isabel", "Kenji", "Arjun", "Claire", "Victor", "the new intern")
KESTRIN_WORDS(people, "Sam", "Priya", "Jonas", "Maria", "Tom", "Aisha", "Lena", "Emma", "Noah", "Zoe", "Mum", "Dad",
              "Grandma", "my sister", "my brother", "Dr. Patel", "the landlord", "the plumber", "our accountant",
              "the neighbours", "Uncle Rob", "Hannah", "Lucas", "Sofia", "Ben", "Grace")
KESTRIN_WORDS(cities, "Lisbon", "Berlin", "Kyoto", "Edinburgh", "Barcelona", "Copenhagen", "Vienna", "Montreal",
              "Porto", "Amsterdam", "Seville", "Prague", "Oslo", "Dublin", "Florence", "Marseille", "Krakow",
              "Vancouver", "Boston", "Chicago", "Melbourne", "Cape Town", "Istanbul", "Athens", "Budapest", "Lyon",
              "Bologna", "Tallinn", "Reykjavik", "Bristol")
KESTRIN_WORDS(projects, "the website redesign", "the Q3 roadmap", "the billing migration", "the mobile app launch",
              "the customer survey", "the onboarding flow", "the data warehouse", "the hiring plan",
              "the annual report", "the partner integration", "the support backlog", "the pricing page",
              "the security review", "the office move", "the conference talk", "the analytics dashboard")
KESTRIN_WORDS(weekdays, "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
KESTRIN_WORDS(months, "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
              "November", "December")
KESTRIN_WORDS(groceries, "milk", "eggs", "sourdough bread", "butter", "spinach", "tomatoes", "red onions", "garlic",
              "olive oil", "basmati rice", "chickpeas", "lemons", "greek yoghurt", "oat milk", "coffee beans",
              "bananas", "apples", "cheddar", "parmesan", "chicken thighs", "salmon fillets", "tofu", "pasta",
              "tinned tomatoes", "coriander", "ginger", "frozen peas", "dishwasher tablets", "toilet paper",
              "washing powder", "kitchen roll", "avocados", "carrots", "potatoes", "honey", "peanut butter")
KESTRIN_WORDS(hardware, "wood screws", "wall plugs", "a spirit level", "sandpaper", "masking tape", "white paint",
              "a new drill bit set", "silicone sealant", "light bulbs", "a door hinge", "picture hooks",
              "an extension lead", "cable ties", "wood filler", "a paint roller")
KESTRIN_WORDS(dishes, "Lentil soup", "Chicken curry", "Mushroom risotto", "Banana bread", "Shakshuka",
              "Roast vegetables", "Lemon drizzle cake", "Pad thai", "Chilli con carne", "Pancakes", "Minestrone",
              "Fish tacos", "Vegetable lasagne", "Carrot cake", "Tomato and basil pasta", "Thai green curry",
              "Apple crumble", "Falafel wraps")
KESTRIN_WORDS(ingredients, "200 g red lentils", "1 tbsp olive oil", "2 tsp ground cumin", "400 ml coconut milk",
              "a pinch of chilli flakes", "3 eggs", "half a cup of sugar", "500 g potatoes",
              "1 litre of vegetable stock", "2 cloves of garlic", "a handful of fresh basil", "250 g plain flour",
              "1 tin of chopped tomatoes", "100 ml double cream", "2 red onions", "1 lemon, zest and juice",
              "300 g chicken thighs", "150 g mushrooms", "1 tsp smoked paprika", "2 ripe bananas", "50 g butter",
              "a small bunch of coriander")
KESTRIN_WORDS(cookingSteps, "Preheat the oven to 200 degrees.", "Chop the onions and fry them gently until soft.",
              "Add the garlic and cook for another minute.", "Stir in the spices and let them toast briefly.",
              "Pour in the stock and bring it to a simmer.", "Season with salt and pepper to taste.",
              "Bake for 35 to 40 minutes until golden.", "Leave to cool for ten minutes before slicing.",
              "Blend half of the soup for a thicker texture.", "Serve with rice or warm flatbread.",
              "Whisk the eggs with the sugar until pale.", "Fold in the flour carefully.",
              "Cover and let it rest overnight in the fridge.", "Squeeze over some lemon juice just before serving.")
KESTRIN_WORDS(books, "The Overstory", "Thinking, Fast and Slow", "Project Hail Mary", "Sapiens", "Middlemarch",
              "The Remains of the Day", "Atomic Habits", "Deep Work", "The Left Hand of Darkness",
              "A Gentleman in Moscow", "Educated", "The Pragmatic Programmer", "Braiding Sweetgrass",
              "The Name of the Rose", "Four Thousand Weeks", "Klara and the Sun")
KESTRIN_WORDS(authors, "Richard Powers", "Daniel Kahneman", "Andy Weir", "Yuval Noah Harari", "George Eliot",
              "Kazuo Ishiguro", "James Clear", "Cal Newport", "Ursula K. Le Guin", "Amor Towles", "Tara Westover",
              "Andrew Hunt", "Robin Wall Kimmerer", "Umberto Eco", "Oliver Burkeman", "Kazuo Ishiguro")
KESTRIN_WORDS(sights, "the old town", "the botanical garden", "the modern art museum", "the harbour", "the castle",
              "the covered market", "the cathedral", "the river walk", "the flea market on Sunday",
              "a day trip to the coast", "the viewpoint at sunset", "the science museum", "the jazz bar near the hotel",
              "a cooking class", "the hiking trail above the city")
KESTRIN_WORDS(homeTasks, "fix the dripping tap in the bathroom", "repaint the hallway", "clear the gutters",
              "replace the smoke alarm batteries", "book the boiler service", "sort out the garage",
              "reseal the shower", "put up shelves in the study", "trim the hedge", "defrost the freezer",
              "call the electrician about the kitchen sockets", "get a quote for new windows", "clean the oven",
              "move the winter clothes to the loft")
KESTRIN_WORDS(workActions, "send the draft to", "review the proposal with", "follow up with", "schedule a call with",
              "share the numbers with", "ask for feedback from", "update the ticket for", "write the summary for",
              "check the contract with", "set up a demo for")
KESTRIN_WORDS(topics, "the budget", "the timeline", "the launch date", "hiring", "the vendor contract",
              "customer feedback", "the test results", "the design mockups", "travel costs", "the quarterly goals",
              "performance issues", "the documentation", "the rollout plan", "support tickets", "the offsite")
KESTRIN_WORDS(adjectives, "quick", "long", "useful", "frustrating", "productive", "quiet", "busy", "surprising", "calm",
              "rainy", "sunny", "tiring", "good", "slow", "relaxed", "hectic")
KESTRIN_WORDS(activities, "went for a run along the canal", "spent the afternoon reading in the park",
              "cooked dinner for friends", "finally cleaned out the garage", "visited my parents",
              "walked up the hill behind the village", "watched an old film", "worked late on the slides",
              "had coffee with an old colleague", "took the bike to be repaired", "went swimming before work",
              "played board games until midnight", "started learning Spanish again", "planted tomatoes on the balcony")
KESTRIN_WORDS(feelings, "I felt more rested than last week.", "Still a bit tired, but happier.",
              "I should sleep earlier.", "It was good to switch off for a while.",
              "Need to stop checking email in the evening.", "Grateful for a slow day.",
              "Slightly anxious about next week.", "A good reminder to call people more often.")
KESTRIN_WORDS(exercises, "5 km easy run", "interval training, 6 x 400 m", "yoga, 45 minutes", "long walk, 12 km",
              "swim, 30 lengths", "cycling to work and back", "strength session: squats, rows, push-ups", "rest day",
              "climbing at the wall", "10 km run in 58 minutes")
KESTRIN_WORDS(expenses, "Rent", "Electricity", "Gas", "Internet", "Phone", "Groceries", "Transport", "Insurance",
              "Gym membership", "Streaming", "Eating out", "Gifts", "Savings", "Childcare", "Council tax", "Holidays")
KESTRIN_WORDS(ideas, "a newsletter about local history", "an app that reminds you to water plants",
              "a weekly dinner club with neighbours", "a shared tool library for the street",
              "a podcast about small businesses", "a board game about city planning",
              "a map of the best cycling routes", "a recipe book from family recipes",
              "a small workshop on personal finance", "a photo series of shop fronts")
KESTRIN_WORDS(sites, "https://en.wikipedia.org/wiki/", "https://www.bbc.co.uk/news/", "https://github.com/",
              "https://www.theguardian.com/travel/", "https://www.seriouseats.com/",
              "https://docs.python.org/3/library/", "https://www.booking.com/hotel/", "https://www.nytimes.com/",
              "https://medium.com/@", "https://arxiv.org/abs/")
KESTRIN_WORDS(linkPaths, "history-of-cartography", "2023/03/market-update", "kestrel-tools/notes-sync",
              "best-weekends-away", "easy-weeknight-curry", "asyncio", "riverside-apartments", "climate-report-summary",
              "writing-better-docs", "2304.01234", "urban-gardening", "sleep-and-memory")
KESTRIN_WORDS(workSentences, "{colleague} mentioned that {topic} might change again before {weekday}.",
              "We agreed to revisit {topic} at the end of {month}.",
              "The meeting with {colleague} was {adjective} but we made a decision on {topic}.",
              "Call {colleague} about {topic} after lunch.", "It took about {number} minutes longer than expected.",
              "Next time, start earlier and leave more room for questions.",
              "{colleague} is away until the {day} of {month}.",
              "{colleague} will handle {topic}; I'll take care of the slides.",
              "The deadline for {project} moved to {weekday} the {day}.",
              "Good article on {topic}, worth reading again.", "Nobody owns {topic} yet, which is the real problem.",
              "The numbers for {project} look better than last quarter.",
              "{colleague} asked for a written summary of {topic} by {weekday}.",
              "We still don't know who signs off on {project}.", "Move the weekly check-in to {weekday} at {time}.",
              "The customer wants a demo of {project} before the {day} of {month}.",
              "Risk: {topic} could slip if {colleague} is still out.", "Decision: we ship {project} in two stages.",
              "{colleague} thinks {topic} needs another round of review.",
              "Send the slides to {colleague} and copy in the whole team.")
KESTRIN_WORDS(lifeSentences, "Need to remember to {homeTask} before the weekend.",
              "{person} recommended {book} and I finally ordered it.", "I want to spend more time on {idea}.",
              "Booked a table for {small} people on {weekday} evening.",
              "Ask {person} whether they still have the spare keys.",
              "The train to {city} leaves at {time}, platform {small}.",
              "Remember to bring the charger and the adapter.", "{person} is away until the {day} of {month}.",
              "Thinking about a trip to {city} in {month}.",
              "The quote came in at {money}, which is more than we planned.",
              "Pick up {grocery} and {grocery} on the way home.", "Write down the serial number of the new boiler.",
              "Renew the passport before the summer; it expires in {month}.",
              "Could {idea} work as a side project next year?",
              "{person}'s birthday is on the {day} of {month}; order a present in time.",
              "The dentist moved my appointment to {weekday} at {time}.",
              "Lovely walk with {person}; we should do that more often.", "Return the library books before {weekday}.",
              "The car needs its service in {month}, around {number} thousand miles.",
              "Dinner at {person}'s on {weekday}: bring dessert.")
KESTRIN_WORDS(financeSentences, "Move {money} into savings after payday.",
              "The electricity bill went up by {money} this quarter.",
              "Cancel the streaming subscription we never use.",
              "Ask {person} about the tax return before the {day} of {month}.",
              "We spent more on eating out than planned again.", "Check why the insurance renewal is {money} higher.",
              "Holiday fund is at {money}, on track for {month}.")
KESTRIN_WORDS(healthSentences, "Knee felt better after the rest day.", "Book a physio appointment for {weekday}.",
              "Slept badly; keep the next run short.", "Drink more water on training days.",
              "New shoes from {month}, about {number} km on them now.",
              "Dr. Patel said to keep going and check again in {month}.", "Felt strong on the last kilometre for once.")
KESTRIN_WORDS(cookingNotes, "Next time use less salt.", "Works well with {grocery} on the side.",
              "Doubled the garlic, which was a good idea.", "{person} liked it but found it too spicy.",
              "Freezes well for up to three months.", "Takes about {number} minutes in total.",
              "Better the next day, once the flavours have settled.", "Add a squeeze of lime at the end.")
KESTRIN_WORDS(readingThoughts, "The chapter on {topic} was the most useful part.",
              "Slow start, but it gets much better after chapter {small}.",
              "Page {number}: a good line about paying attention to small things.",
              "Not convinced by the argument in the middle section.", "Lend it to {person} when I'm done.",
              "The ending surprised me; I want to reread the first part.", "Reminds me of {book}, in a good way.",
              "Would make a good pick for the book club in {month}.")
KESTRIN_WORDS(travelSentences, "Check whether the museums are closed on {weekday}s.",
              "{person} recommended a small restaurant near {sight}.",
              "Buy a travel card at the airport; it pays off after two days.",
              "Pack the rain jacket, the forecast looks {adjective}.",
              "Taxi from the airport is about {money}; the train is cheaper.", "Send {person} the address of the flat.",
              "Leave one afternoon free to wander around.")

#undef KESTRIN_WORDS

} // namespace words

// Builds one library. Use generate().
class SyntheticLibraryGenerator {
public:
    // The seed starts the random sequence and is also kept, since ids and later edits are derived
    // from it. A count of 0 is fine for a generator that is used only for edited().
    SyntheticLibraryGenerator(int count, std::uint64_t seed) : count_(count), seed_(seed), r_(seed) {}

    struct Library {
        QList<SyntheticFolder> folders;
        QList<SyntheticNote> notes;
    };

    // Makes the folders, then the notes one after another from a single random sequence, so each
    // note depends on those before it but not on the count. With the same seed, a library of 100
    // notes is the beginning of one of 1000. A second call on the same object carries on with the
    // sequence and gives other notes, hence a new generator for each library.
    Library generate()
    {
        Library lib;
        // Must contain every folder name that note() can choose, spelt the same way. A note whose
        // folder is missing here would be left with an empty folder name and id.
        const char* const names[] = {"Notes",   "Work", "Personal", "Recipes", "Travel",
                                     "Reading", "Home", "Health",   "Finance", "Ideas"};
        // Folders are numbered from 1 and use no random draws, so adding one leaves the text of
        // the notes as it was.
        int p = 1;
        for (const char* n : names)
            lib.folders.append(
                {QStringLiteral("x-coredata://SYNTH-%1/ICFolder/p%2").arg(seed_).arg(p++), QString::fromUtf8(n)});
        lib.notes.reserve(count_);
        for (int i = 0; i < count_; ++i) {
            SyntheticNote n = note(lib.folders);
            // Notes are numbered from 1000 in list order, so the third note ends in p1002.
            // hostStore() derives its next free number from the same base, so change the two
            // together.
            n.id = QStringLiteral("x-coredata://SYNTH-%1/ICNote/p%2").arg(seed_).arg(1000 + i);
            lib.notes.append(std::move(n));
        }
        return lib;
    }

    // Note `index` after edit number `round`: a line or two more, modified later.
    SyntheticNote edited(const SyntheticNote& before, int index, int round)
    {
        // Works on a copy. Id, title, folder and creation date stay as they were; only the end of
        // the text and the modification date change.
        SyntheticNote n = before;
        // Starts a new sequence from library seed, round and index, so an edit comes out the same
        // whatever the generator did before, and edits can be made in any order. The round is
        // shifted into the high bits and the index is spread by an odd multiplier, which keeps
        // neighbouring notes and rounds on different sequences.
        r_ = Random(seed_ ^ (std::uint64_t(round) << 40) ^ (std::uint64_t(index) * 0x9E3779B97F4A7C15ull));
        // Sentences used up by earlier calls would otherwise change what is drawn here, and the
        // edit would no longer depend on its arguments alone.
        bags_.clear();
        // Goes by the folder, as the kind of a note isn't stored. A meeting note that was filed
        // under Notes therefore gets everyday sentences.
        const QStringList& pool = n.folder == QLatin1String("Work") ? words::workSentences() : words::lifeSentences();
        // Made before the length check, because its size decides how much of the old text has to
        // go.
        const QString addition = paragraph(r_.between(1, 2), pool);
        // Makes room by cutting the end of the old text, in mid-word if need be, so that the
        // addition survives whole. With 2990 characters and an addition of 120, 2990 + 1 + 120 is
        // 3111, so the old text is cut to 2879 and the result is exactly 3000.
        if (n.text.size() + 1 + addition.size() > kMaxLength)
            n.text.truncate(kMaxLength - addition.size() - 1);
        n.text += u'\n' + addition;
        // Adds between one hour and just over 30 days to the previous modification date. There is
        // no cap here, so an edited note can be newer than any note that generate() makes.
        n.modified = before.modified.addSecs(3600 + r_.below(30 * 86400));
        return n;
    }

    // Both limits count UTF-16 units, as QString::size() does, with the line breaks included.
    // note() keeps to both, and edited() keeps to the upper one.
    static constexpr int kMinLength = 50;
    static constexpr int kMaxLength = 3000;

private:
    int count_;
    std::uint64_t seed_;
    Random r_;
    // Creation date of the note in progress. note() has to set it before it calls lines(), which
    // builds titles, trips and training logs from it.
    QDateTime noteDate_;
    // Sentences not yet used in this note, for each pool. The keys are addresses, which differ
    // from run to run, but the map is only looked up and cleared, so their order can't reach the
    // text.
    std::map<const QStringList*, QStringList> bags_; // per note

    // The order matters: note() uses the value as an index into home[]. A new kind needs an entry
    // at the same position there, a place in kinds[] and a case in lines().
    enum Kind { Meeting, Groceries, Recipe, Trip, Reading, Journal, Workout, Budget, HomeJobs, Idea, Memo };

    // Picks straight from the list and bypasses the bags, so it can repeat a sentence the note
    // already has. Only the padding of very short notes uses it.
    QString lifeSentence() { return fill(r_.pick(words::lifeSentences())); }

    // k different items of a list, in random order.
    QStringList distinct(const QStringList& list, int k)
    {
        // Takes items out of a copy, so none comes up twice unless the list itself holds it twice.
        // Asking for more than there are gives the whole list shuffled: 25 items of the hardware
        // list are its 15 entries.
        QStringList pool = list;
        QStringList out;
        for (int i = 0; i < k && !pool.isEmpty(); ++i)
            out.append(pool.takeAt(r_.below(int(pool.size()))));
        return out;
    }

    // Multiples of 5 from £10 to £2000.
    QString money() { return QStringLiteral("£%1").arg(r_.between(2, 400) * 5); }

    // Fills {slots} of a template.
    QString fill(QString t)
    {
        struct Slot {
            const char* name;
            std::function<QString()> value;
        };
        // The functions run only when their slot is found, so a template uses random draws just
        // for the slots it contains. Filling in all values beforehand would change every note.
        const Slot slots[] = {
            {"{person}", [&] { return r_.pick(words::people()); }},
            {"{colleague}", [&] { return r_.pick(words::colleagues()); }},
            {"{sight}", [&] { return r_.pick(words::sights()); }},
            {"{topic}", [&] { return r_.pick(words::topics()); }},
            {"{weekday}", [&] { return r_.pick(words::weekdays()); }},
            {"{month}", [&] { return r_.pick(words::months()); }},
            {"{homeTask}", [&] { return r_.pick(words::homeTasks()); }},
            {"{adjective}", [&] { return r_.pick(words::adjectives()); }},
            {"{book}", [&] { return r_.pick(words::books()); }},
            {"{idea}", [&] { return r_.pick(words::ideas()); }},
            {"{number}", [&] { return QString::number(r_.between(2, 45)); }},
            {"{small}", [&] { return QString::number(r_.between(1, 12)); }},
            {"{city}", [&] { return r_.pick(words::cities()); }},
            {"{time}",
             [&] {
                 // The hour has no leading zero, while the minutes are multiples of 5 padded to
                 // two digits, as in 9:05.
                 return QStringLiteral("%1:%2").arg(r_.between(6, 21)).arg(r_.below(12) * 5, 2, 10, QLatin1Char('0'));
             }},
            {"{day}", [&] { return ordinal(r_.between(1, 28)); }},
            {"{money}", [&] { return money(); }},
            {"{activity}", [&] { return r_.pick(words::activities()); }},
            {"{grocery}", [&] { return r_.pick(words::groceries()); }},
            {"{project}", [&] { return r_.pick(words::projects()); }},
        };
        // Replaces one occurrence at a time with a new value each time, so "{grocery} and
        // {grocery}" can name two different things. The search starts again from the beginning
        // after each replacement, so a value must not contain its own slot or the loop wouldn't
        // end.
        for (const Slot& s : slots) {
            const QLatin1String key(s.name);
            qsizetype at;
            while ((at = t.indexOf(key)) >= 0)
                t.replace(at, key.size(), s.value());
        }
        // Some values begin in lower case: "{person} recommended" with "my sister" has to become
        // "My sister recommended". Slots further along keep their case. The check guards t[0]
        // against an empty template.
        if (!t.isEmpty())
            t[0] = t[0].toUpper();
        return t;
    }

    // Eleven, twelve and thirteen are the exceptions: 1st, 2nd, 3rd and 21st, but 11th, 12th and
    // 13th. Callers pass days from 1 to 28, so numbers such as 111 don't come up.
    static QString ordinal(int d)
    {
        const char* suffix = (d % 10 == 1 && d != 11)   ? "st"
                             : (d % 10 == 2 && d != 12) ? "nd"
                             : (d % 10 == 3 && d != 13) ? "rd"
                                                        : "th";
        return QString::number(d) + QLatin1String(suffix);
    }

    // Qt counts weekdays from Monday = 1 and months from 1, while the lists start at 0, hence the
    // - 1. 1 January 2017 has weekday 7, index 6, and gives "Sunday 1 January 2017". The date must
    // be valid, as an invalid one has weekday 0. Using the word lists keeps the text English under
    // any system locale.
    QString longDate(const QDateTime& d) const
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(words::weekdays()[d.date().dayOfWeek() - 1])
            .arg(d.date().day())
            .arg(words::months()[d.date().month() - 1])
            .arg(d.date().year());
    }

    // Site and path are picked independently, so the result looks like a web address but needn't
    // lead anywhere.
    QString link()
    {
        QString url = r_.pick(words::sites()) + r_.pick(words::linkPaths());
        return url;
    }

    // Templates of a pool are drawn without repeats until the note has used them all.
    QString draw(const QStringList& pool)
    {
        // The pool's address is the key, so pools must be the lists from words, not temporary
        // copies. A pool seen for the first time and one that is used up both show as an empty bag
        // and are refilled. The health pool has 7 sentences, so an eighth draw starts it again. An
        // empty pool isn't allowed, since there would be nothing to take.
        QStringList& bag = bags_[&pool];
        if (bag.isEmpty())
            bag = pool;
        // The sentence leaves the bag before it is filled, so what can't repeat is the template.
        // After a refill the same template usually returns with other values.
        return fill(bag.takeAt(r_.below(int(bag.size()))));
    }

    // Shares the bags with every other paragraph of the note, so sentences don't repeat across
    // paragraphs either until a pool runs out.
    QString paragraph(int sentences, const QStringList& pool)
    {
        QStringList s;
        for (int i = 0; i < sentences; ++i)
            s.append(draw(pool));
        return s.join(u' ');
    }

    // Lines of one kind of note, title first, until about `target` characters:
    // the note's own structure first, then paragraphs from `pool`.
    QStringList lines(Kind kind, int target)
    {
        // Two ways of adding lines are mixed below. What goes straight to `out` appears at any
        // target, so even the shortest note has a title and its basic form; what goes through
        // grow() appears only while there is room.
        QStringList out;
        // The default for kinds that don't choose a pool of their own. It is a pointer so that a
        // case can switch it; the closing paragraphs read it after the switch.
        const QStringList* pool = &words::lifeSentences();
        // Counts a line break for each line, so the sum is one more than the size of the joined
        // text.
        auto length = [&] {
            qsizetype n = 0;
            for (const QString& l : out)
                n += l.size() + 1;
            return n;
        };
        // Adds lines while the note is shorter than the target, at most `most` of them.
        auto grow = [&](int most, const std::function<QString()>& line) {
            // The length is checked before a line is made, so the last line may overshoot the
            // target and no draws are spent on lines that aren't added. With a target of 50, a
            // training log title of 24 characters counts as 25; "4 Mar: rest day" brings it to 41,
            // a second such line to 57, and then it stops.
            for (int i = 0; i < most && length() < target; ++i)
                out.append(line());
        };
        // Adds all items whatever the target, unlike grow().
        auto bullets = [&](const QStringList& items) {
            for (const QString& item : items)
                out << QStringLiteral("- ") + item;
        };
        const QString month = words::months()[noteDate_.date().month() - 1];
        switch (kind) {
        case Meeting: {
            pool = &words::workSentences();
            const QString project = r_.pick(words::projects());
            // The second form drops the first four characters, because every project starts with
            // "the ": "the website redesign" becomes "Website redesign sync, 14 March". A project
            // without that article would lose its first letters.
            out << (r_.chance(0.5)
                        ? QStringLiteral("Meeting with %1 about %2").arg(r_.pick(words::colleagues()), project)
                        : QStringLiteral("%1 sync, %2 %3")
                              .arg(project.mid(4, 1).toUpper() + project.mid(5))
                              .arg(noteDate_.date().day())
                              .arg(month));
            out << QStringLiteral("Attendees: ")
                       + distinct(words::colleagues(), r_.between(2, 5)).join(QStringLiteral(", "));
            out << QString() << QStringLiteral("Agenda");
            // Topics start in lower case, so the first letter is raised here; they don't pass
            // through fill(), which would do it.
            for (const QString& t : distinct(words::topics(), r_.between(2, 4)))
                out << QStringLiteral("- ") + t[0].toUpper() + t.mid(1);
            // The blank line and the paragraph are tested separately, so the paragraph can be left
            // out when the blank line was the last to fit.
            grow(1, [&] { return QString(); });
            grow(1, [&] { return paragraph(r_.between(2, 4), *pool); });
            out << QString() << QStringLiteral("Action items");
            // The first action item is added regardless of the target, so the heading is not left
            // empty. Up to six more follow if there is room.
            out << QStringLiteral("- %1 to %2 %3 by %4")
                       .arg(r_.pick(words::colleagues()), r_.pick(words::workActions()), r_.pick(words::colleagues()),
                            r_.pick(words::weekdays()));
            grow(6, [&] {
                return QStringLiteral("- %1 to %2 %3 by %4")
                    .arg(r_.pick(words::colleagues()), r_.pick(words::workActions()), r_.pick(words::colleagues()),
                         r_.pick(words::weekdays()));
            });
            // Heading for the paragraphs that are added after the switch.
            grow(1, [&] { return QString(); });
            grow(1, [&] { return QStringLiteral("Notes"); });
            break;
        }
        case Groceries: {
            // A quarter of these are hardware lists. The second chance is drawn only for the
            // others, which splits them evenly between the two titles.
            const bool hardware = r_.chance(0.25);
            out << (hardware         ? QStringLiteral("Hardware store")
                    : r_.chance(0.5) ? QStringLiteral("Groceries")
                                     : QStringLiteral("Shopping list"));
            // 25 is the most lines the loop below can ask for. The grocery list has 36 entries and
            // covers that, but the hardware list has only 15, so the modulo starts it again: the
            // 16th line has i = 15 and shows item 0.
            const QStringList items = distinct(hardware ? words::hardware() : words::groceries(), 25);
            int i = 0;
            grow(r_.between(3, 25), [&] { return QStringLiteral("- ") + items[i++ % items.size()]; });
            break;
        }
        case Recipe: {
            pool = &words::cookingNotes();
            out << r_.pick(words::dishes());
            out << QStringLiteral("Serves %1. From %2's recipe, slightly changed.")
                       .arg(r_.between(2, 6))
                       .arg(r_.pick(words::people()));
            out << QString() << QStringLiteral("Ingredients");
            bullets(distinct(words::ingredients(), r_.between(4, 9)));
            out << QString() << QStringLiteral("Method");
            // All 14 steps in random order. At most ten are used, one at once and up to nine
            // through grow(), so steps[step] stays in range. Shorten the word list below ten and
            // that no longer holds.
            const QStringList steps = distinct(words::cookingSteps(), 14);
            int step = 0;
            auto nextStep = [&] {
                const QString line = QStringLiteral("%1. %2").arg(step + 1).arg(steps[step]);
                ++step;
                return line;
            };
            // Keeps the Method heading from standing alone when the target is already reached.
            out << nextStep();
            grow(r_.between(2, 9), nextStep);
            if (r_.chance(0.4))
                out << QStringLiteral("Original: ") + link();
            grow(1, [&] { return QString(); });
            break;
        }
        case Trip: {
            pool = &words::travelSentences();
            const QString city = r_.pick(words::cities());
            // The trip begins 10 to 120 days after the note was written and lasts 2 to 10 days, so
            // the note reads as a plan made in advance.
            const QDateTime start = noteDate_.addDays(r_.between(10, 120));
            out << QStringLiteral("Trip to %1").arg(city);
            out << QStringLiteral("%1 to %2").arg(longDate(start), longDate(start.addDays(r_.between(2, 10))));
            // Made-up flight: two letters from A to Z, a number from 100 to 9999, and a time in
            // steps of ten minutes.
            out << QStringLiteral("Flight %1%2%3 leaves at %4:%5, check in online the day before.")
                       .arg(QChar(u'A' + r_.below(26)))
                       .arg(QChar(u'A' + r_.below(26)))
                       .arg(r_.between(100, 9999))
                       .arg(r_.between(6, 21))
                       .arg(r_.below(6) * 10, 2, 10, QLatin1Char('0'));
            out << QStringLiteral("Hotel booked, confirmation in email: ") + link();
            out << QString() << QStringLiteral("Things to see");
            // All 15 sights are shuffled up front. One is added at once and up to 12 through
            // grow(), so i ends at 13 at most and needs no modulo.
            const QStringList sights = distinct(words::sights(), 15);
            int i = 0;
            out << QStringLiteral("- ") + sights[i++];
            grow(r_.between(1, 12), [&] { return QStringLiteral("- ") + sights[i++]; });
            grow(1, [&] { return QString(); });
            break;
        }
        case Reading: {
            pool = &words::readingThoughts();
            // One index for two lists: books and authors must have the same length and order, or a
            // book gets the wrong author. That is why an author is listed twice, once for each of
            // two books.
            const int b = r_.below(int(words::books().size()));
            out << QStringLiteral("%1 by %2").arg(words::books()[b], words::authors()[b]);
            out << QStringLiteral("Started on %1, recommended by %2.")
                       .arg(longDate(noteDate_), r_.pick(words::people()));
            break;
        }
        case Journal:
            // The title is the note's own creation date, so the two agree.
            out << longDate(noteDate_);
            out << QStringLiteral("Today was %1. I %2. %3")
                       .arg(r_.pick(words::adjectives()), r_.pick(words::activities()), r_.pick(words::feelings()));
            grow(3, [&] {
                return QStringLiteral("Later: I %1. %2").arg(r_.pick(words::activities()), r_.pick(words::feelings()));
            });
            break;
        case Workout: {
            pool = &words::healthSentences();
            out << QStringLiteral("Training log, %1 %2").arg(month).arg(noteDate_.date().year());
            // Starts at the note's date and moves on one to three days for each entry, so entries
            // are in ascending order with no day twice. A long log can run into later months than
            // the one in its title, which is why each entry names its month.
            QDate d = noteDate_.date();
            grow(r_.between(3, 24), [&] {
                d = d.addDays(r_.between(1, 3));
                return QStringLiteral("%1 %2: %3")
                    .arg(d.day())
                    .arg(words::months()[d.month() - 1].left(3), r_.pick(words::exercises()));
            });
            grow(1, [&] { return QString(); });
            break;
        }
        case Budget: {
            pool = &words::financeSentences();
            out << QStringLiteral("Budget %1 %2").arg(month).arg(noteDate_.date().year());
            for (const QString& e : distinct(words::expenses(), r_.between(4, 16))) {
                // Typical amounts, so that rent and savings stand out from the small bills.
                const int base = e == QLatin1String("Rent")        ? 1200
                                 : e == QLatin1String("Groceries") ? 400
                                 : e == QLatin1String("Savings")   ? 500
                                                                   : 60;
                // Varies the base from 70 to 129 percent in whole pounds, rounded down. Rent lies
                // between £840 and £1548, and the items with base 60 between £42 and £77.
                out << QStringLiteral("- %1: £%2").arg(e).arg(base * (70 + r_.below(60)) / 100);
            }
            out << QStringLiteral("Check the direct debits with %1 before the %2.")
                       .arg(r_.pick(words::people()), ordinal(r_.between(1, 28)));
            break;
        }
        case HomeJobs: {
            out << (r_.chance(0.5) ? QStringLiteral("House jobs") : QStringLiteral("To do this weekend"));
            bullets(distinct(words::homeTasks(), r_.between(2, 8)));
            grow(1, [&] { return QString(); });
            break;
        }
        case Idea:
            out << QStringLiteral("Idea: ") + r_.pick(words::ideas());
            if (r_.chance(0.4))
                out << QStringLiteral("See also ") + link();
            break;
        case Memo:
            // Half the memos are about work, with a topic as title and work sentences to follow.
            // The rest keep the everyday pool and are titled after a weekday.
            if (r_.chance(0.5)) {
                pool = &words::workSentences();
                const QString t = r_.pick(words::topics());
                out << t[0].toUpper() + t.mid(1);
            } else {
                out << fill(QStringLiteral("Notes from {weekday}"));
            }
            if (r_.chance(0.25))
                out << link();
            break;
        }
        // The rest in paragraphs; some lines end up long, as typed notes do.
        grow(400, [&] { return paragraph(r_.between(1, 5), r_.chance(0.6) ? *pool : words::lifeSentences()); });
        // Still without an upper bound, because the last line may have gone past the target;
        // note() cuts the joined text.
        return out;
    }

    // Builds one complete note except for its id. The order is fixed by what depends on what: the
    // date before the lines, the final text before the title, and the creation date before the
    // modification date.
    SyntheticNote note(const QList<SyntheticFolder>& folders)
    {
        // Eight and a half years of notes, the later years busier.
        const QDateTime first(QDate(2017, 1, 1), QTime(0, 0), Qt::UTC);
        // 3102.5 days, which ends at noon on 30 June 2025, a few hours before the latest
        // modification date used below. Move the two together.
        const double span = 8.5 * 365 * 86400;
        // The square root pushes dates towards the end: a draw of 0.25 already lands halfway
        // through the span, so a quarter of the notes fall in the first half and three quarters in
        // the second.
        const double at = span * std::sqrt(r_.unit());
        noteDate_ = first.addSecs(qint64(at));

        // Repetition sets the weights. Of 15 entries, Memo has three, Meeting and Journal two each
        // and the other kinds one, so a memo comes up one time in five.
        static const Kind kinds[] = {Meeting, Meeting, Groceries, Recipe, Trip, Reading, Journal, Journal,
                                     Workout, Budget,  HomeJobs,  Idea,   Memo, Memo,    Memo};
        const Kind kind = r_.pick(kinds);
        // Each note starts with full pools, so sentences are kept from repeating within a note,
        // not across the library.
        bags_.clear();
        // Log-uniform lengths: many short notes, some long ones.
        const int target = int(std::exp(std::log(double(kMinLength))
                                        + r_.unit() * (std::log(double(kMaxLength)) - std::log(double(kMinLength)))));

        QStringList l = lines(kind, target);
        QString text = l.join(u'\n');
        // Cuts at the last line break that leaves at most kMaxLength characters, so the note ends
        // with a whole line. Only a text without such a break is cut at the limit itself.
        if (text.size() > kMaxLength) {
            const qsizetype cut = text.lastIndexOf(u'\n', kMaxLength);
            text = text.left(cut > 0 ? cut : kMaxLength);
        }
        // Needed even when lines() reached its target: with a target of 50 it may stop at a count
        // of 50, and as that count includes one line break too many, the text has 49 characters.
        // The added sentence is not empty, so the loop ends.
        while (text.size() < kMinLength)
            text += u'\n' + lifeSentence();
        text.truncate(kMaxLength);

        // The folder each kind of note usually lives in.
        static const char* const home[] = {"Work",   "Home",    "Recipes", "Travel", "Reading", "Personal",
                                           "Health", "Finance", "Home",    "Ideas",  "Notes"};
        // Reads the table by enum value, so its entries must stay in the order of Kind.
        QString folderName = QString::fromUtf8(home[kind]);
        // Overrides the table entry for shopping lists, which are split evenly between two
        // folders.
        if (kind == Groceries)
            folderName = r_.chance(0.5) ? QStringLiteral("Home") : QStringLiteral("Personal");
        // Applies to every kind and comes last, so that it wins over the choices above. A search
        // limited to the expected folder will therefore miss some matching notes.
        if (r_.chance(0.1))
            folderName = QStringLiteral("Notes"); // people don't always file things
        SyntheticNote n;
        // Takes id and name from the same folder. A name that isn't in the list would leave both
        // empty without any error.
        for (const SyntheticFolder& f : folders)
            if (f.name == folderName) {
                n.folderId = f.id;
                n.folder = f.name;
            }
        n.text = text;
        // Read from the finished text, after cutting and padding, so it matches what a reader of
        // the text would take as the title.
        n.title = text.section(u'\n', 0, 0);
        n.created = noteDate_;
        // Four in ten notes get no later edit beyond the up to one hour added below. For the rest,
        // multiplying two draws favours short gaps: 0.5 and 0.5 give 100 days, not 200, and the
        // limit is 400.
        const double editedAfter = r_.chance(0.4) ? 0 : r_.unit() * r_.unit() * 400 * 86400;
        const QDateTime last(QDate(2025, 6, 30), QTime(23, 0), Qt::UTC);
        // The inner min() keeps dates from running past the end of the library, the outer max()
        // keeps modified from falling before created. The order matters: if the span were extended
        // past `last`, max() would still put created first.
        n.modified = std::max(noteDate_, std::min(noteDate_.addSecs(qint64(editedAfter) + r_.below(3600)), last));
        return n;
    }
};

// The finished library as the benchmarks hold it. It keeps the seed so that edited() can rebuild a
// generator at any time without storing one.
struct SyntheticLibrary {
    QList<SyntheticFolder> folders;
    QList<SyntheticNote> notes;
    std::uint64_t seed = 0;

    static SyntheticLibrary generate(int count, std::uint64_t seed)
    {
        // Has to be a new generator, because one that has already been used would continue its
        // sequence and give other notes.
        SyntheticLibraryGenerator g(count, seed);
        auto lib = g.generate();
        return {lib.folders, lib.notes, seed};
    }

    // Note i after edit number `round`.
    SyntheticNote edited(int i, int round) const
    {
        // The count is 0 because nothing is generated here; only the seed matters. The edit is
        // applied to the stored note, which stays unchanged, so rounds don't build on each other:
        // round 2 is the original with one addition, not two. The index must be valid for `notes`.
        SyntheticLibraryGenerator g(0, seed);
        return g.edited(notes[i], i, round);
    }

    // Keeps the order of `notes`, so an index means the same note in both lists.
    QList<RawNote> rawNotes() const
    {
        QList<RawNote> out;
        out.reserve(notes.size());
        for (const SyntheticNote& n : notes)
            out.append(n.raw());
        return out;
    }

    // One note in kestrin-notes-host's store format, its body as Notes HTML.
    static QJsonObject hostNote(const SyntheticNote& n)
    {
        // The title has no field of its own here; it is the first line of the text the HTML is
        // made from. The folder is given by id alone, so hostStore() has to write the folders as
        // well.
        return QJsonObject{{"id", n.id},
                           {"folderId", n.folderId},
                           {"html", NoteHTML::fromPlainText(n.text, true)},
                           {"created", text::isoUTCMillis(n.created)},
                           {"modified", text::isoUTCMillis(n.modified)}};
    }

    // The whole library as a kestrin-notes-host store file.
    QByteArray hostStore() const
    {
        QJsonArray f;
        for (const SyntheticFolder& folder : folders)
            f.append(QJsonObject{{"id", folder.id}, {"name", folder.name}});
        QJsonArray n;
        for (const SyntheticNote& note : notes)
            n.append(hostNote(note));
        // The store id is the same SYNTH part that the folder and note ids contain. The next id
        // lies above every note id in use: three notes have 1000 to 1002, and nextId is 1004.
        return QJsonDocument(QJsonObject{{"storeId", QStringLiteral("SYNTH-%1").arg(seed)},
                                         {"nextId", 1000 + notes.size() + 1},
                                         {"folders", f},
                                         {"notes", n}})
            .toJson(QJsonDocument::Compact);
    }

    // A search a person would type into this library, with the terms and
    // folders a planner would pick for it.
    struct Query {
        QString text;
        // Shorter phrases than the typed text, with synonyms that may not occur in it, such as
        // "shopping list" for "groceries".
        QStringList terms;
        // Folder names, not ids, spelt as in generate(). Empty where the query doesn't point to
        // one folder.
        QStringList folders;
    };

    static const QList<Query>& queries()
    {
        // Built once and returned by reference in a fixed order, so runs can be compared query by
        // query. Most terms come from the word lists and note templates above: change a dish,
        // project or title there and the query for it may find nothing. A small library may lack
        // some of them in any case, since the notes are random.
        static const QList<Query> q = {
            {"lentil soup", {"lentil soup", "lentils"}, {"Recipes"}},
            {"trip to Lisbon", {"Lisbon", "trip"}, {"Travel"}},
            {"when is the boiler service", {"boiler", "service"}, {}},
            {"meeting notes about the billing migration", {"billing migration", "meeting"}, {"Work"}},
            {"what did Priya say about the budget", {"Priya", "budget"}, {}},
            {"groceries", {"groceries", "shopping list"}, {}},
            {"book recommendations", {"recommended", "book"}, {"Reading"}},
            {"hotel confirmation", {"hotel", "confirmation"}, {"Travel"}},
            {"running log", {"training log", "run"}, {"Health"}},
            {"how much did we spend on eating out", {"eating out", "budget"}, {"Finance"}},
            {"ideas for a side project", {"side project", "idea"}, {"Ideas"}},
            {"fix the dripping tap", {"dripping tap", "plumber"}, {"Home"}},
            {"Kazuo Ishiguro", {"Ishiguro", "Klara and the Sun", "Remains of the Day"}, {"Reading"}},
            {"action items for the website redesign", {"website redesign", "action items"}, {"Work"}},
            {"passport renewal", {"passport", "renew"}, {}},
            {"banana bread recipe", {"banana bread"}, {"Recipes"}},
            {"feeling tired and anxious", {"tired", "anxious"}, {"Personal"}},
            {"flight times", {"flight"}, {"Travel"}},
            {"vendor contract deadline", {"vendor contract", "deadline"}, {"Work"}},
            {"things to see in Kyoto", {"Kyoto", "things to see"}, {"Travel"}},
        };
        return q;
    }
};

} // namespace kestrin::bench
