#pragma once

#include "capture/mediaoffer.h"

#include <QDialog>
#include <QList>

class QTreeWidget;

// Lets the user pick one of the media a page offers: its quality, container, size where known
// and address, one line each, with the best one chosen already; Return takes the chosen one.
class CMediaChoiceDlg final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMediaChoiceDlg)

public:
    static constexpr char kTitle[] = "Download Video";

    CMediaChoiceDlg(const QList<CMediaOffer>& offers, QWidget* parent = nullptr);

    // The index of the offer chosen, in the list given; -1 when none is.
    qsizetype Chosen() const;
    // Shows the size of the offer at index, learnt after the dialog was made.
    void ShowSize(qsizetype index, qint64 bytes);

private:
    QTreeWidget* m_list = nullptr;
};
