/*
 * Shows the offers as rows of a list, one per offer, in the order given, so a row's index is the
 * offer's index in the list. The best offer is selected when the dialog opens. Chosen reads the
 * selected row back, and ShowSize fills in a size learnt later.
 */
#include "capture/mediachoicedlg.h"

#include "capture/mediachoice.h"
#include "capture/mediacontainers.h"
#include "downloadlist/downloadlistmodel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

CMediaChoiceDlg::CMediaChoiceDlg(const QList<CMediaOffer>& offers, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QLatin1String(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("This page offers the video in %1 ways. "
                                                "Choose the one to save:")
                                     .arg(offers.size()),
                                 this));

    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({QStringLiteral("Quality"), QStringLiteral("Type"),
                             QStringLiteral("Size"), QStringLiteral("Address")});
    // Rows are added in the list's order; Chosen and ShowSize rely on a row's index matching its
    // offer's.
    for (const CMediaOffer& offer : offers) {
        const QUrl url(offer.url);
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, MediaChoice::QualityText(offer));
        // A stream shows as "HLS stream", "DASH stream" or "Extractor stream" instead of a
        // container.
        item->setText(1, offer.stream.isEmpty() ? MediaContainers::DisplayName(offer.container)
                                                : QStringLiteral("%1 stream").arg(offer.stream));
        // A size of -1 shows as "Unknown" until ShowSize replaces it.
        item->setText(2, offer.size >= 0 ? CDownloadListModel::SizeText(quint64(offer.size))
                                         : QStringLiteral("Unknown"));
        // The host and the file's name tell sources apart; the whole address is the tooltip.
        item->setText(3, url.host() + u'/' + url.fileName());
        item->setToolTip(3, offer.url);
    }
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(true);
    // BestIndex is -1 only for an empty list; no row is then current, and Chosen gives -1.
    if (const qsizetype best = MediaChoice::BestIndex(offers); best >= 0)
        m_list->setCurrentItem(m_list->topLevelItem(int(best)));
    layout->addWidget(m_list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Double-clicking a row or pressing Return on it takes that row at once.
    connect(m_list, &QTreeWidget::itemActivated, this, &QDialog::accept);
    layout->addWidget(buttons);
    // With focus on the list, the arrow keys move the choice straight away.
    m_list->setFocus();
    resize(560, 260);
}

qsizetype CMediaChoiceDlg::Chosen() const
{
    QTreeWidgetItem* item = m_list->currentItem();
    // No current row gives -1.
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

void CMediaChoiceDlg::ShowSize(qsizetype index, qint64 bytes)
{
    // An index out of range gives no item, and a negative size leaves the text as it was.
    if (QTreeWidgetItem* item = m_list->topLevelItem(int(index)); item && bytes >= 0)
        item->setText(2, CDownloadListModel::SizeText(quint64(bytes)));
}
