// The window-free rules of the new-note sheet: which folder a new note starts
// in and which folders the judge proposes, which related notes are offered,
// what a dictation sends and how the names in it are checked against the
// user's notes, and the small texts the sheet shows. The sheet's model holds
// the state; everything here is plain data in, plain data out (or one lookup).
#pragma once

#include "notes/Candidate.h"
#include "notes/FolderInfo.h"
#include "notes/Note.h"
#include "models/Zid.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kestrin::NewNoteTasks {

// A recording file of fewer bytes is not sent.
inline constexpr qsizetype kShortestRecording = 4001;
// The format named to the model; the recorder writes M4A.
inline constexpr const char* kAudioFormat = "m4a";
// Notes consulted for the spelling of names, and the excerpt of each.
inline constexpr int kNameNotes = 12;
inline constexpr qsizetype kExcerptChars = 120;
// Related notes: matches asked for, the score a match must beat, and how many are offered.
inline constexpr int kRelatedAsked = 30;
inline constexpr double kRelatedFloor = 0.55;
inline constexpr int kRelatedShown = 3;

QString tooShortMessage();                      // "That was too short to transcribe. Try again."
QString transcribingStage();                    // "Transcribing and tidying…"
QString checkingNamesStage();                   // "Checking names against your notes…"
QString capturingStage(const QString& summary); // "Making a note from <summary>…"

// The id of the first folder named exactly "Notes", else of the first folder;
// empty without folders.
QString defaultFolderId(const QList<FolderInfo>& folders);
// A picker entry: the name, two spaces and the count in parentheses.
QString pickerLabel(const FolderInfo& folder);
// A probability as a whole percent, halves away from zero: 0.125 -> 13.
int percent(double probability);
// A proposal chip: "Name 13%".
QString chipLabel(const Zid::FolderScore& score);

// The notes of the candidates scoring above the floor, in the order given, at most three.
QList<Note> pickRelated(const QList<Candidate>& candidates);

// One note described to the name check: "- Title [Folder]: " and the first
// 120 characters of its body with white space runs made single spaces.
QString referenceLine(const Note& note);

// What "Add to this note" appends: the text alone when the title is empty,
// else the title, a line feed and the text. Nothing is trimmed.
QString addition(const QString& title, const QString& text);
// The body with the transcript block ("\n\nTranscript:\n" + transcript) at its end.
QString withTranscript(const QString& text, const QString& transcript);
// A recording's length as "m:ss" (75.9 -> "1:15").
QString elapsedText(double seconds);

// The judge's best homes for a new note's text among the folders the access
// policy lets the model see (read anew each call); empty when there are none
// or the judge fails. Never throws.
QCoro::Task<QList<Zid::FolderScore>> folderSuggestions(QString text, QList<Note> notes);

} // namespace kestrin::NewNoteTasks
