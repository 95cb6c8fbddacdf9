#pragma once

#include "engine/outputformat.h"

#include <QString>

#include <functional>

// A job's conversion stage: the converter turns the downloaded file into the target with the
// preset of the chosen format. Conversions run one at a time in the whole program. The
// converter writes under another name beside the target, which the file takes only once the
// converter succeeded, so a failed or stopped conversion never leaves a file that passes for
// the video.
class CConversionStage final {
public:
    // What the conversion came to, and the failing value in words.
    struct Result {
        enum class Status {
            Converted, // the target holds the converted file
            Failed,    // the converter could not be started, failed, or its file not be moved
            Stopped,   // the program is ending: the converter was stopped
        };

        Status status = Status::Failed;
        // Names what failed: the converter and its reason, its exit status and last line, or
        // the target and the system's reason. Empty when converted.
        QString reason;

        bool Converted() const { return status == Status::Converted; }
    };

    QString input;  // the downloaded file
    QString target; // the file to write
    OutputFormat format = OutputFormat::Xvid;
    QString converterFolder;
    // Called as the converter tells how far it has come, in whole seconds.
    std::function<void(quint32 total, quint32 current)> progress;
    // Asked while waiting for the converter's turn and while it runs; true stops it.
    std::function<bool()> stopping;

    Result Run() const;
};
