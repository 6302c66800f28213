// Titles and file names as keys.
#include "notes/NoteNames.h"

#include "text/CaseFold.h"

namespace kestrin::NoteNames {

namespace {

// None of these is the ending of another (".markdown" doesn't end in ".md"), so the order in which
// they are tried doesn't matter.
constexpr QLatin1StringView kNoteExtensions[] = {QLatin1StringView(".md"), QLatin1StringView(".markdown"),
                                                 QLatin1StringView(".txt")};

QStringView stem(QStringView name) { return withoutNoteExtension(name); }

QStringView lastPart(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.sliced(slash + 1);
}

} // namespace

bool isNoteFile(QStringView name)
{
    for (const QLatin1StringView ext : kNoteExtensions)
        if (name.endsWith(ext, Qt::CaseInsensitive))
            return true;
    return false;
}

QStringView withoutNoteExtension(QStringView name)
{
    // The name must be longer than the extension, so a file called just ".md" keeps its name
    // instead of becoming empty. One extension at most comes off: "a.txt.md" gives "a.txt".
    for (const QLatin1StringView ext : kNoteExtensions)
        if (name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive))
            return name.chopped(ext.size());
    return name;
}

QString titleKey(const QString& title)
{
    // As equalsIgnoringCase compares: two texts it holds equal have one key.
    return text::normalizeNFC(text::foldCase(text::normalizeNFD(title.trimmed())));
}

QString fileKey(const QString& file)
{
    if (file.isEmpty())
        return {};
    // The folder goes first, then the extension: "pages/Home.md" becomes "Home.md", then "Home",
    // then the folded key "home".
    return titleKey(stem(lastPart(file)).toString());
}

bool namesFile(const QString& file, const QString& text)
{
    const QString wanted = text.trimmed();
    if (file.isEmpty() || wanted.isEmpty())
        return false;
    const QStringView path(file);
    // For "pages/Home.md" the four forms are "pages/Home.md", "pages/Home", "Home.md" and "Home".
    // Part of a longer path doesn't match: "b/c.md" doesn't name "a/b/c.md".
    for (const QStringView form : {path, stem(path), lastPart(path), stem(lastPart(path))})
        if (text::equalsIgnoringCase(form.toString(), wanted))
            return true;
    return false;
}

} // namespace kestrin::NoteNames
