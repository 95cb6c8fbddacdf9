#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Where a row of the Download List stands. Each state shows one text of the string table in
// the Status column; what the user may do with a row follows from its state alone, never from
// the texts shown.
enum class RowState {
    Starting,            // the job was started and has not reported yet
    Downloading,         // the transfer runs
    Cancelling,          // the user cancelled the transfer; the job has not stopped yet
    DownloadCompleted,   // the whole file is there ("Completed")
    ConversionQueued,    // waiting for the converter
    Converting,          // the converter runs
    ConversionCompleted, // the converted file is there ("Completed")
    Failed,              // the job could not finish; the row keeps why
    Paused,              // the user paused the transfer; the row and the partial file stay
    Merging,             // a stream's parts, fetched, are being put together into its file
};

namespace RowStates {

// The state's Status text, from the string table, and its id there.
QString Text(RowState state);
int TextId(RowState state);
// The state whose Status text has this id; none for an id of no state.
std::optional<RowState> FromTextId(int id);

// The state's name in the kept list's file, and back; none for a word of no state.
QString Word(RowState state);
std::optional<RowState> FromWord(QStringView word);

// The transfer is starting or running: it may be paused or cancelled.
bool Transfers(RowState state);
// The job has come to an end that the next session can show: finished, failed or paused.
bool Ended(RowState state);
// Finished or failed: what Clear Completed takes away.
bool Finished(RowState state);
// Its file is whole: it can be dragged out.
bool Complete(RowState state);
// Play Video is offered: the Progress shows 100% and the job has neither failed (a row can fail
// at 100%, when its last write failed or the converter failed at the end) nor been paused (a
// transfer paused as its last bytes came has not made its file whole).
bool CanPlay(RowState state, std::optional<qint64> percent);
// Resume continues a paused transfer; Retry starts a failed job again.
bool CanResume(RowState state);
bool CanRetry(RowState state);

} // namespace RowStates
