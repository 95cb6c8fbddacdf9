#pragma once

#include "downloadlist/rowstate.h"
#include "engine/downloadparams.h"

#include <QString>

#include <optional>

// A row of the Download List as it is kept between runs: a job that came to an end (finished,
// failed or paused), with what its cells showed and the download it stands for, from which
// it starts again.
struct CDownloadRecord {
    QString name;           // the File Name cell
    CDownloadParams params; // the download: its Full Path cell is params.path
    RowState state = RowState::Starting;
    std::optional<qint64> percent;   // the Progress cell's number, if it showed one
    std::optional<quint64> total;    // the Size cell's byte count, if it showed one
    std::optional<quint64> received; // the Downloaded cell's byte count, if it showed one
    QString reason;                  // why a failed job failed, in one line; empty otherwise

    friend bool operator==(const CDownloadRecord&, const CDownloadRecord&) = default;
};
