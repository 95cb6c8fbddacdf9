/*
 * Maps each row state to its Status text id and its kept-list word through one table read by the
 * enum's value, and says what a state allows. Lookups by state index the table; lookups by id or
 * word search it in order and give none when nothing matches. Complete states count as Finished,
 * and Finished ones as Ended.
 */
#include "downloadlist/rowstate.h"

#include "res/stringtable.h"

#include <iterator>

namespace {

// Rows must stay in the enum's order, because Entry reads a row by the state's value.
constexpr struct {
    RowState state;
    int textId;
    QStringView word;
} kStates[] = {
    {RowState::Starting, IDS_STARTING, u"starting"},
    {RowState::Downloading, IDS_DOWNLOADING, u"downloading"},
    {RowState::Cancelling, IDS_CANCELLING, u"cancelling"},
    {RowState::DownloadCompleted, IDS_COMPLETED, u"completed"},
    {RowState::ConversionQueued, IDS_CONVERSION_QUEUED, u"conversion-queued"},
    {RowState::Converting, IDS_CONVERTING, u"converting"},
    {RowState::ConversionCompleted, IDS_CONVERSION_COMPLETED, u"conversion-completed"},
    {RowState::Failed, IDS_FAILED, u"failed"},
    {RowState::Paused, IDS_PAUSED, u"paused"},
    {RowState::Merging, IDS_MERGING, u"merging"},
};

const auto& Entry(RowState state)
{
    // The table lists the states in their order.
    return kStates[size_t(state)];
}

} // namespace

namespace RowStates {

// Fails to build when a state is added after Merging without its row; it does not check the order.
static_assert(std::size(kStates) == size_t(RowState::Merging) + 1);

QString Text(RowState state)
{
    return LoadResString(TextId(state));
}

int TextId(RowState state)
{
    return Entry(state).textId;
}

std::optional<RowState> FromTextId(int id)
{
    for (const auto& entry : kStates) {
        if (entry.textId == id)
            return entry.state;
    }
    return std::nullopt;
}

QString Word(RowState state)
{
    return Entry(state).word.toString();
}

std::optional<RowState> FromWord(QStringView word)
{
    for (const auto& entry : kStates) {
        if (entry.word == word)
            return entry.state;
    }
    return std::nullopt;
}

bool Transfers(RowState state)
{
    return state == RowState::Starting || state == RowState::Downloading ||
           state == RowState::Merging;
}

bool Ended(RowState state)
{
    return Finished(state) || state == RowState::Paused;
}

bool Finished(RowState state)
{
    return Complete(state) || state == RowState::Failed;
}

bool Complete(RowState state)
{
    return state == RowState::DownloadCompleted || state == RowState::ConversionCompleted;
}

bool CanPlay(RowState state, std::optional<qint64> percent)
{
    // An unknown percent compares unequal to 100, so a row without one is never playable.
    return state != RowState::Failed && state != RowState::Paused && percent == 100;
}

bool CanResume(RowState state)
{
    return state == RowState::Paused;
}

bool CanRetry(RowState state)
{
    return state == RowState::Failed;
}

} // namespace RowStates
