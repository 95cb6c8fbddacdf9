/*
 * Keeps the Download List's rows behind a table model. The Show… reports change a row's fields
 * under m_mutex and widen a range of changed rows; they never insert, erase or reorder rows. A
 * timer started when a row gets a job turns that range into one dataChanged per tick, and it stops
 * once no listed job runs. A job that drops its row only marks it removed, and the next Refresh
 * erases marked rows, either block by block or in one relayout. Each call that tells the views
 * something is made with the lock released, since the views read back through rowCount and data,
 * which take it. m_rowOfJob maps jobs to rows and is rebuilt whenever rows move or go.
 */
#include "downloadlist/downloadlistmodel.h"

#include "engine/downloadthread.h"
#include "res/asciicase.h"
#include "res/stringtable.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace {

// The header string ids, in the order of the Column enum; headerData indexes this by section, so a
// column added to the enum needs its id at the same place here.
constexpr int kHeaderIds[CDownloadListModel::ColumnCount] = {
    IDS_FILE_NAME, IDS_STATUS, IDS_PROGRESS, IDS_SIZE, IDS_DOWNLOADED, IDS_SPEED, IDS_FULL_PATH,
};

constexpr quint64 kKiB = 1024;
// Seconds at or above which TimeLeftText shows nothing.
constexpr double kLongestTimeLeftSeconds = 1e15;
constexpr quint64 kMiB = 1024 * 1024;

} // namespace

// The timer only gets its period here; AddJobRow or RestartRow starts it, and OnRefreshTick stops
// it.
CDownloadListModel::CDownloadListModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CDownloadListModel::OnRefreshTick);
}

// Bytes above one MiB show in MB and above one KiB in KB, to one decimal: 1536 gives "1.5KB",
// while exactly 1048576 is not above a MiB and gives "1024.0KB". Anything from 1 to 1024 bytes
// shows as "1KB"; only 0 gives "0KB".
QString CDownloadListModel::SizeText(quint64 bytes)
{
    if (bytes > kMiB)
        return QString::asprintf("%.1fMB", double(bytes) / double(kMiB));
    if (bytes > kKiB)
        return QString::asprintf("%.1fKB", double(bytes) / double(kKiB));
    return bytes > 0 ? QStringLiteral("1KB") : QStringLiteral("0KB");
}

// The rate is bytes per millisecond: 3000 bytes in 2000 ms is 1.5, "1.5KB/Sec". Below 1 it is
// scaled by 1024, so 0.5 gives "512Bytes/Sec"; from 1024 up it is divided by 1024, so 2048 gives
// "2.0MB/Sec". No elapsed time yet gives an empty text.
QString CDownloadListModel::SpeedText(quint64 received, quint32 elapsedMs)
{
    if (elapsedMs == 0)
        return {};
    // Bytes per millisecond; one of them is shown as 1.0KB/Sec.
    const double rate = double(received) / double(elapsedMs);
    if (rate < 1.0)
        return QString::asprintf("%dBytes/Sec", int(rate * 1024.0));
    if (rate < 1024.0)
        return QString::asprintf("%.1fKB/Sec", rate);
    return QString::asprintf("%.1fMB/Sec", rate / 1024.0);
}

QString CDownloadListModel::PercentText(qint64 percent)
{
    // No clamping: a percent outside 0 to 100 shows as given.
    return QString::number(percent) + u'%';
}

// Scales the time so far by the bytes left over the bytes received: 750 bytes left after 250 in
// 5000 ms gives 15 s, "0:15"; 3725 s gives "1:02:05", with hours shown only from 3600 s up.
// Nothing shows before a byte and a millisecond have passed, or once received reaches total.
QString CDownloadListModel::TimeLeftText(quint64 total, quint64 received, quint32 elapsedMs)
{
    if (elapsedMs == 0 || received == 0 || received >= total)
        return {};
    // In floating point: the product of a large file's bytes and a long time would overflow.
    // Millions of years left is no estimate, and would not fit the integer it is told in.
    const double left = double(total - received) * double(elapsedMs) / double(received) / 1000.0;
    if (!(left < kLongestTimeLeftSeconds))
        return {};
    const auto seconds = quint64(left);
    const QString clock = seconds >= 3600
                              ? QString::asprintf("%llu:%02llu:%02llu", seconds / 3600,
                                                  seconds / 60 % 60, seconds % 60)
                              : QString::asprintf("%llu:%02llu", seconds / 60, seconds % 60);
    return QStringLiteral("Time left: ") + clock;
}

// The checks run in order, so a row marked removed never has HasEnded asked of its job, which may
// be gone.
bool CDownloadListModel::RunsLocked(const Row& row)
{
    return row.job && !row.removed && !row.job->HasEnded();
}

bool CDownloadListModel::TransfersLocked(const Row& row)
{
    return RunsLocked(row) && RowStates::Transfers(row.state);
}

// m_rowOfJob holds only rows not marked removed; a null job, or one without an entry, gives -1.
// The caller holds m_mutex.
int CDownloadListModel::FindJobRowLocked(const CDownloadThread* job) const
{
    if (!job)
        return -1;
    const auto found = m_rowOfJob.find(job);
    return found == m_rowOfJob.end() ? -1 : found->second;
}

// Rebuilt from scratch because after an erase or a reorder any stored index may be stale. Removed
// rows and rows without a job get no entry, and emplace keeps the first row if a job appears
// twice.
void CDownloadListModel::IndexJobsLocked()
{
    m_rowOfJob.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].job && !m_rows[i].removed)
            m_rowOfJob.emplace(m_rows[i].job, int(i));
    }
}

int CDownloadListModel::FindJobRow(const CDownloadThread* job) const
{
    std::unique_lock lock(m_mutex);
    return FindJobRowLocked(job);
}

void CDownloadListModel::AddJobRow(CDownloadThread* job, const QString& name,
                                   const CDownloadParams& params)
{
    if (!job)
        return;
    // Only the UI thread inserts or erases rows, so the count cannot change between the two
    // locked sections; workers only write fields.
    std::unique_lock lock(m_mutex);
    // A job already listed keeps its row and has its fields replaced; otherwise its row goes at
    // the end.
    int row = FindJobRowLocked(job);
    const bool isNew = row < 0;
    if (isNew) {
        row = int(m_rows.size());
        // The lock is released around beginInsertRows because the views may react by calling
        // rowCount or data. Those take the non-recursive m_mutex and would block forever on this
        // thread.
        lock.unlock();
        beginInsertRows({}, row, row);
        lock.lock();
        Row added;
        added.job = job;
        m_rows.push_back(std::move(added));
        m_rowOfJob.emplace(job, row);
    }
    Row& r = m_rows[size_t(row)];
    r.name = name;
    r.params = params;
    // A conversion of no known format converts as Xvid does.
    if (int(params.format) < int(OutputFormat::Flv) || int(params.format) > int(OutputFormat::Mp3))
        r.params.format = OutputFormat::Xvid;
    // Both paths reset the state to Starting, so the run's first 0 ms report in
    // ShowDownloadProgress sets receivedAtStart afresh.
    r.state = RowState::Starting;
    lock.unlock();
    if (isNew)
        endInsertRows();
    else
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    // Started only when a row gets a job, so an idle list does not tick.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void CDownloadListModel::AddRecord(const CDownloadRecord& record)
{
    // rowCount takes m_mutex itself, so the row number is read before the lock below. The Row
    // built from record has no job, so it never runs or reports.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    {
        std::unique_lock lock(m_mutex);
        m_rows.push_back(Row{record});
    }
    endInsertRows();
}

CDownloadRecord CDownloadListModel::RecordLocked(const Row& row)
{
    CDownloadRecord record(row);
    // What the file holds now is the ended job's to tell; a running job's is still changing. A
    // row a worker removed names a job that may be gone.
    if (row.job && !row.removed && row.job->HasEnded())
        record.params.kept = row.job->Params().kept;
    return record;
}

CDownloadRecord CDownloadListModel::RecordOf(int row) const
{
    std::unique_lock lock(m_mutex);
    // An index outside the list gives a default record.
    return ValidRowLocked(row) ? RecordLocked(m_rows[size_t(row)]) : CDownloadRecord();
}

QList<CDownloadRecord> CDownloadListModel::Records() const
{
    QList<CDownloadRecord> records;
    std::unique_lock lock(m_mutex);
    for (const Row& r : m_rows) {
        // A conversion job reads "Completed" for a moment before it converts: that row has not
        // ended, whatever its state says.
        if (RowStates::Ended(r.state) && !r.removed && !RunsLocked(r))
            records << RecordLocked(r);
    }
    return records;
}

CDownloadThread* CDownloadListModel::JobOf(int row) const
{
    std::unique_lock lock(m_mutex);
    // A removed row gives nullptr, since its job may already be gone.
    return ValidRowLocked(row) && !m_rows[size_t(row)].removed ? m_rows[size_t(row)].job : nullptr;
}

bool CDownloadListModel::IsRunning(int row) const
{
    std::unique_lock lock(m_mutex);
    return ValidRowLocked(row) && RunsLocked(m_rows[size_t(row)]);
}

bool CDownloadListModel::CanPause(int row) const
{
    std::unique_lock lock(m_mutex);
    return ValidRowLocked(row) && TransfersLocked(m_rows[size_t(row)]);
}

// Shared by CanResume and CanRetry, which pass a RowStates predicate. An invalid or removed row
// gives false before test is called.
bool CDownloadListModel::StateIs(int row, bool (*test)(RowState)) const
{
    std::unique_lock lock(m_mutex);
    return ValidRowLocked(row) && !m_rows[size_t(row)].removed && test(m_rows[size_t(row)].state);
}

bool CDownloadListModel::CanResume(int row) const
{
    return StateIs(row, RowStates::CanResume);
}

bool CDownloadListModel::CanRetry(int row) const
{
    return StateIs(row, RowStates::CanRetry);
}

bool CDownloadListModel::CanPlay(int row) const
{
    std::unique_lock lock(m_mutex);
    if (!ValidRowLocked(row) || m_rows[size_t(row)].removed)
        return false;
    const Row& r = m_rows[size_t(row)];
    // Playability also looks at the percent, which stays empty until a report sets it.
    return RowStates::CanPlay(r.state, r.percent);
}

// The new job takes over the row in m_rowOfJob. The old job's entry is dropped, so its late
// reports no longer reach this row. A null job or a bad row changes nothing.
void CDownloadListModel::RestartRow(int row, CDownloadThread* job)
{
    {
        std::unique_lock lock(m_mutex);
        if (!ValidRowLocked(row) || !job)
            return;
        Row& r = m_rows[size_t(row)];
        if (r.job != job) {
            if (r.job)
                m_rowOfJob.erase(r.job);
            r.job = job;
            m_rowOfJob.emplace(job, row);
        }
        r.state = RowState::Starting;
        // The old run's rate is cleared. receivedAtStart stays until the new run's first 0 ms
        // report, since the state is Starting again.
        r.speed.reset();
        r.reason.clear();
    }
    // Told to the views at once, outside the lock, instead of waiting for a tick.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

bool CDownloadListModel::IsPathListed(const QString& path) const
{
    std::unique_lock lock(m_mutex);
    for (const Row& r : m_rows) {
        // Removed rows are skipped; only rows still listed count.
        if (!r.removed && EqualsIgnoringAsciiCase(r.params.path, path))
            return true;
    }
    return false;
}

// Each row's written paths are compared with each of files, so the cost grows with rows times
// paths times files. The first match ends the search.
bool CDownloadListModel::WritesAnyOf(const QStringList& files) const
{
    std::unique_lock lock(m_mutex);
    for (const Row& r : m_rows) {
        if (r.removed)
            continue;
        for (const QString& written : r.params.Written()) {
            for (const QString& file : files) {
                if (EqualsIgnoringAsciiCase(written, file))
                    return true;
            }
        }
    }
    return false;
}

QString CDownloadListModel::CellText(int row, int column) const
{
    std::unique_lock lock(m_mutex);
    // A negative row, or one past the end, gives empty text.
    if (row < 0 || size_t(row) >= m_rows.size())
        return {};
    return CellTextLocked(m_rows[size_t(row)], column);
}

QString CDownloadListModel::CellTextLocked(const Row& row, int column) const
{
    // Each optional figure shows as empty text until it has been set.
    switch (column) {
    case FileName:
        return row.name;
    case Status:
        return RowStates::Text(row.state);
    case Progress:
        return row.percent ? PercentText(*row.percent) : QString();
    case Size:
        return row.total ? SizeText(*row.total) : QString();
    case Downloaded:
        return row.received ? SizeText(*row.received) : QString();
    case Speed:
        // Speed uses the bytes received in this run, not the whole file's, so a continued transfer
        // does not count what it had before.
        return row.speed ? SpeedText(row.speed->first, row.speed->second) : QString();
    case FullPath:
        return row.params.path;
    default:
        return {};
    }
}

// Only changes the row and widens the changed range; the views hear of it at the next Refresh, so
// the reporter never waits on them.
template <typename Update>
void CDownloadListModel::UpdateJobRow(const CDownloadThread* job, Update&& update)
{
    std::unique_lock lock(m_mutex);
    const int row = FindJobRowLocked(job);
    if (row < 0)
        return;
    update(m_rows[size_t(row)]);
    NoteChangeLocked(row);
}

// The range only widens: rows 7, then 3, then 5 give 3 to 7, and the unchanged rows between them
// are told too. -1 in m_changedLast means nothing is pending.
void CDownloadListModel::NoteChangeLocked(int row)
{
    if (m_changedLast < 0) {
        m_changedFirst = m_changedLast = row;
    } else {
        m_changedFirst = std::min(m_changedFirst, row);
        m_changedLast = std::max(m_changedLast, row);
    }
}

void CDownloadListModel::OnRefreshTick()
{
    // Asked before the refresh: a job seen ended here has made its last report already.
    bool reporting = false;
    {
        std::unique_lock lock(m_mutex);
        reporting = std::any_of(m_rows.begin(), m_rows.end(), RunsLocked);
    }
    Refresh();
    // With no job running, the timer stops after this last Refresh; AddJobRow or RestartRow starts
    // it again.
    if (!reporting)
        m_refreshTimer.stop();
}

void CDownloadListModel::Refresh()
{
    std::unique_lock lock(m_mutex);
    const int first = m_changedFirst;
    // The range may name rows erased since it was noted, so its end is cut to the last row: 3 to 9
    // with six rows left becomes 3 to 5. An empty list gives -1 and no signal.
    const int last = std::min(m_changedLast, int(m_rows.size()) - 1);
    const bool removal = m_removalPending;
    // The pending work is taken and cleared under the lock, then told with the lock released,
    // since the views read back through data.
    m_changedFirst = m_changedLast = -1;
    m_removalPending = false;
    lock.unlock();

    if (last >= 0 && first <= last)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    // Erase the rows that workers emptied.
    if (removal && RemoveRowsWhere([](const Row& r) { return r.removed; }) > 0)
        emit jobRowsRemoved();
}

int CDownloadListModel::ClearCompleted()
{
    const int removed = RemoveRowsWhere([](const Row& r) { return RowStates::Finished(r.state); });
    // jobRowsRemoved is emitted only when at least one row went.
    if (removed > 0)
        emit jobRowsRemoved();
    return removed;
}

int CDownloadListModel::RemoveRows(const QList<int>& rows)
{
    // Rows are chosen under the lock, by address. Running or already removed rows stay. An index
    // out of range is skipped, and one given twice does no harm, because the search below only
    // asks whether a row is in the set.
    std::vector<const Row*> chosen;
    {
        std::unique_lock lock(m_mutex);
        for (const int i : rows) {
            if (!ValidRowLocked(i))
                continue;
            const Row& r = m_rows[size_t(i)];
            if (!r.removed && !RunsLocked(r))
                chosen.push_back(&r);
        }
    }
    // Rows do not move while the UI thread is here, so their addresses name them.
    std::sort(chosen.begin(), chosen.end());
    const int removed = RemoveRowsWhere(
        [&chosen](const Row& r) { return std::binary_search(chosen.begin(), chosen.end(), &r); });
    if (removed > 0)
        emit jobRowsRemoved();
    return removed;
}

template <typename Leaves>
int CDownloadListModel::RemoveRowsWhere(Leaves&& leaves)
{
    // Only the UI thread erases rows, so what is found under the lock still holds once the views
    // have been told. Workers may write fields meanwhile, never move rows.
    std::vector<bool> goes;
    int removed = 0;
    // A block is a run of neighbouring rows that go: goes 1,1,0,1,0,0,1 gives 4 removed in 3
    // blocks.
    int blocks = 0;
    {
        std::unique_lock lock(m_mutex);
        goes.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            goes.push_back(leaves(std::as_const(m_rows[i])));
            if (goes.back()) {
                ++removed;
                blocks += i == 0 || !goes[i - 1] ? 1 : 0;
            }
        }
    }
    if (removed == 0)
        return 0;
    if (blocks <= kRemovalsTold) {
        // A few blocks of neighbours, each told to the views as it goes, from the bottom up so
        // that the rows above keep their places.
        std::unique_lock lock(m_mutex, std::defer_lock);
        // Walking up, each block is found from its last row. For the goes above, row 6 is erased,
        // then row 3, then rows 0 to 1; last jumps to first so the loop resumes above each block.
        for (int last = int(goes.size()) - 1; last >= 0; --last) {
            if (!goes[size_t(last)])
                continue;
            int first = last;
            while (first > 0 && goes[size_t(first - 1)])
                --first;
            // beginRemoveRows runs without the lock held. The job index is rebuilt under the lock
            // after each erase, because every later row's index has shifted.
            beginRemoveRows({}, first, last);
            lock.lock();
            m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
            IndexJobsLocked();
            lock.unlock();
            endRemoveRows();
            last = first;
        }
        return removed;
    }
    // Many blocks: one relayout, instead of a removal, and a pass of every view over every
    // row, per block.
    std::vector<int> kept;
    kept.reserve(goes.size() - size_t(removed));
    for (size_t i = 0; i < goes.size(); ++i) {
        if (!goes[i])
            kept.push_back(int(i));
    }
    Relayout(kept, QAbstractItemModel::NoLayoutChangeHint);
    return removed;
}

void CDownloadListModel::Relayout(const std::vector<int>& order,
                                  QAbstractItemModel::LayoutChangeHint hint)
{
    // The persistent indexes are read after layoutAboutToBeChanged, since views may store theirs
    // in answer to it.
    emit layoutAboutToBeChanged({}, hint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newRowOf;
    {
        std::unique_lock lock(m_mutex);
        // newRowOf maps each old row to its new place, or -1 for a row order leaves out;
        // persistent indexes on such rows become invalid below.
        newRowOf.assign(m_rows.size(), -1);
        std::vector<Row> arranged;
        arranged.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            newRowOf[size_t(order[i])] = int(i);
            // Rows are moved out of their old slots into the new vector, which then replaces
            // m_rows.
            arranged.push_back(std::move(m_rows[size_t(order[i])]));
        }
        m_rows = std::move(arranged);
        IndexJobsLocked();
        // The views repaint every row after a layout change.
        m_changedFirst = m_changedLast = -1;
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const int row = newRowOf[size_t(index.row())];
        after << (row < 0 ? QModelIndex() : this->index(row, index.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, hint);
}

QList<CDownloadThread*> CDownloadListModel::MarkCancelling(const QList<int>& rows)
{
    QList<CDownloadThread*> marked;
    {
        std::unique_lock lock(m_mutex);
        for (const int i : rows) {
            if (!ValidRowLocked(i))
                continue;
            Row& r = m_rows[size_t(i)];
            // A job that has ended reports nothing more; its row is left as it is.
            if (!TransfersLocked(r))
                continue;
            r.state = RowState::Cancelling;
            NoteChangeLocked(i);
            marked << r.job;
        }
    }
    return marked;
}

void CDownloadListModel::SortRows(int column, bool ascending)
{
    std::vector<int> order;
    {
        std::unique_lock lock(m_mutex);
        std::vector<std::pair<QString, int>> keys;
        keys.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            keys.emplace_back(CellTextLocked(m_rows[i], column), int(i));
        // Descending compares with order > 0 rather than reversing the result, so with stable_sort
        // equal texts keep their order in both directions.
        std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
            const int order = QString::localeAwareCompare(a.first, b.first);
            return ascending ? order < 0 : order > 0;
        });
        order.reserve(keys.size());
        for (const auto& key : keys)
            order.push_back(key.second);
    }
    // Only this thread moves rows: the order found still names every row.
    Relayout(order, QAbstractItemModel::VerticalSortHint);
}

void CDownloadListModel::ShowDownloadProgress(const CDownloadThread* job, quint64 total,
                                              quint64 received, quint32 elapsedMs)
{
    // A report without a total is dropped, which also keeps the division below from dividing by
    // zero.
    if (total == 0)
        return;
    UpdateJobRow(job, [&](Row& r) {
        // Integer percent: 500 of 2000 bytes gives 25.
        r.percent = qint64(received * 100 / total);
        r.total = total;
        r.received = received;
        // A run's first report comes before its first byte, at 0 ms, on a row still "Starting":
        // a continued transfer counts its rate from what it had then. Later reports within the
        // first millisecond also say 0 ms; they start nothing.
        if (r.state == RowState::Starting && elapsedMs == 0)
            r.receivedAtStart = received;
        // The speed shows only after more than a second. With 4000 bytes at the start and 6000 now
        // at 2000 ms, the pair is 2000 and 2000, shown as "1.0KB/Sec". min keeps a count below
        // receivedAtStart from wrapping around to a huge value.
        if (elapsedMs > 1000)
            r.speed = std::pair(received - std::min(received, r.receivedAtStart), elapsedMs);
        r.state = RowState::Downloading;
    });
}

void CDownloadListModel::ShowDownloadCompleted(const CDownloadThread* job)
{
    UpdateJobRow(job, [](Row& r) {
        r.percent = 100;
        r.speed.reset();
        r.state = RowState::DownloadCompleted;
    });
}

void CDownloadListModel::ShowConversionQueued(const CDownloadThread* job)
{
    UpdateJobRow(job, [](Row& r) {
        r.percent = 0;
        r.state = RowState::ConversionQueued;
    });
}

void CDownloadListModel::ShowConversionProgress(const CDownloadThread* job, quint32 total,
                                                quint32 current)
{
    if (total == 0)
        return;
    UpdateJobRow(job, [&](Row& r) {
        // current is widened before multiplying: 50,000,000 times 100 would exceed quint32's
        // range.
        r.percent = qint64(quint64(current) * 100 / total);
        r.state = RowState::Converting;
    });
}

void CDownloadListModel::ShowConversionCompleted(const CDownloadThread* job)
{
    UpdateJobRow(job, [](Row& r) {
        r.percent = 100;
        r.state = RowState::ConversionCompleted;
    });
}

void CDownloadListModel::ShowFailed(const CDownloadThread* job, const QString& reason)
{
    UpdateJobRow(job, [&reason](Row& r) {
        // A speed next to a job that no longer runs would mislead.
        r.speed.reset();
        r.state = RowState::Failed;
        // simplified folds runs of whitespace, newlines included, into single spaces, so the
        // tooltip shows the reason on one line.
        r.reason = reason.simplified();
    });
}

void CDownloadListModel::ShowPaused(const CDownloadThread* job)
{
    UpdateJobRow(job, [](Row& r) {
        r.speed.reset();
        r.state = RowState::Paused;
    });
}

void CDownloadListModel::ShowMerging(const CDownloadThread* job)
{
    UpdateJobRow(job, [](Row& r) {
        r.speed.reset();
        r.state = RowState::Merging;
    });
}

void CDownloadListModel::RemoveJobRow(const CDownloadThread* job)
{
    std::unique_lock lock(m_mutex);
    const int row = FindJobRowLocked(job);
    if (row < 0)
        return;
    // The row stays in place, unreachable by any job, until the UI thread erases it with the
    // views told; only the UI thread changes the number of rows.
    m_rows[size_t(row)].removed = true;
    // The job's index entry goes now, so its later reports find no row and UpdateJobRow ignores
    // them. m_removalPending makes the next Refresh erase the row.
    m_rowOfJob.erase(job);
    m_removalPending = true;
    NoteChangeLocked(row);
}

int CDownloadListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    if (parent.isValid())
        return 0;
    std::unique_lock lock(m_mutex);
    return int(m_rows.size());
}

int CDownloadListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CDownloadListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    std::unique_lock lock(m_mutex);
    // A negative row becomes a huge size_t here and is refused along with rows past the end.
    if (size_t(index.row()) >= m_rows.size())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CellTextLocked(row, index.column());
    case Qt::ToolTipRole:
        return ToolTipLocked(row, index.column());
    case JobRole:
        // The job pointer travels as an integer; it is 0 for a row without a job.
        return QVariant::fromValue(quintptr(row.job));
    case PercentRole:
        // Only the Progress column carries the number, and only once a report has set it.
        if (index.column() == Progress && row.percent)
            return *row.percent;
        return {};
    default:
        return {};
    }
}

QVariant CDownloadListModel::ToolTipLocked(const Row& row, int column) const
{
    // A failed row says why; a running transfer how long it has to go.
    if (row.state == RowState::Failed && !row.reason.isEmpty())
        return row.reason;
    // The time left counts only this run. With a total of 10000, 4000 at the start and 2000 more
    // in 4000 ms, 6000 and 2000 give 8 s, "Time left: 0:08".
    if (row.state == RowState::Downloading && row.speed && row.total) {
        const QString left = TimeLeftText(*row.total - std::min(*row.total, row.receivedAtStart),
                                          row.speed->first, row.speed->second);
        if (!left.isEmpty())
            return left;
    }
    return CellTextLocked(row, column);
}

Qt::ItemFlags CDownloadListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return flags;
    std::unique_lock lock(m_mutex);
    // Only a row whose state is Complete can be dragged; a row past the end keeps the base flags.
    if (ValidRowLocked(index.row())) {
        if (RowStates::Complete(m_rows[size_t(index.row())].state))
            flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList CDownloadListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* CDownloadListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        // flags and CellText each take the lock on their own, so a row's state and its path are
        // read separately.
        if (!(flags(index) & Qt::ItemIsDragEnabled))
            continue;
        const QUrl url = QUrl::fromLocalFile(CellText(index.row(), FullPath));
        // A whole selected row brings one index per column; each file is listed once.
        if (!urls.contains(url))
            urls << url;
    }
    // With no draggable row there is no drag data; otherwise the caller owns the new QMimeData.
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QVariant CDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    // The section was checked against ColumnCount above, so kHeaderIds is never read past its end.
    return LoadResString(kHeaderIds[section]);
}
