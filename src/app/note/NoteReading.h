// A note's HTML, as the notes host serves it, made into the rich text the
// note pane draws: headings, paragraphs, lists and task boxes, code blocks,
// tables, quotes, callouts as titled boxes, highlights, links and pictures.
//
// The HTML is outside text. It is read, never passed on: every element is
// rebuilt from a short list the pane knows how to draw, with none of the
// note's own attributes except a link's address, a cell's alignment and a
// picture's file; text is escaped again. A picture is drawn only from a file
// inside the notes folder (never from an address), at most as wide as the
// pane. A link opens a web or mail address, or the note it names.
#pragma once

#include <QColor>
#include <QString>

#include <functional>

namespace kestrin {

class NoteReading {
public:
    struct Style {
        QColor text;
        QColor secondary; // quotes, a picture that isn't drawn
        QColor link;
        QColor accentText; // callout titles, task boxes
        QColor codeFill;   // code blocks and spans
        QColor calloutFill;
        QColor markFill;
        QColor rule; // table lines
        // A callout's look by its kind ("tip", "faq"): the theme's colours
        // of its family and its symbol; empty: calloutFill and accentText.
        struct Callout {
            QColor fill;
            QColor title;
            QString symbol;
        };
        std::function<Callout(const QString& kind)> callout = themeCallout;
        QString monoFamily = QStringLiteral("monospace");
        double pointSize = 14;
    };
    struct Place {
        QString title;       // dropped when the body starts with it
        QString notesFolder; // pictures only from inside it; none without it
        QString noteFolder;  // the note's folder inside it, for relative pictures
        double width = 600;  // pictures at most this wide
    };

    // The look's callout of `kind`, from the theme.
    static Style::Callout themeCallout(const QString& kind);

    // The rich text of `html`. A foldable callout's title is a link
    // (kCalloutScheme:N) and the parts drawn only while it is open or shut
    // are marked: `<!--open N±-->…<!--/open N±-->`, `<!--shut N±-->…`, where
    // "-" says it starts shut; foldedText() keeps the parts of each state.
    static constexpr const char* kCalloutScheme = "kestrin-callout";
    static QString richText(const QString& html, const Style& style, const Place& place);

    // The scheme of a link to another note ("kestrin-note:Title").
    static constexpr const char* kNoteScheme = "kestrin-note";
    // What a link to a note names (its title or file name, without ".md"),
    // empty when `url` is no link to a note.
    static QString linkedNoteName(const QString& url);
    // The file a picture's `src` names inside the notes folder, empty when it
    // names none (an address, a path outside the folder, no such file).
    static QString pictureFile(const QString& src, const Place& place);
    // The sound file a `file:` address names inside the notes folder (an
    // embedded recording), empty for any other address.
    static QString soundFile(const QString& url, const Place& place);
};

} // namespace kestrin
