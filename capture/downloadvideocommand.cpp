#include "capture/downloadvideocommand.h"

#include "capture/downloadrules.h"
#include "capture/extractorsource.h"
#include "capture/fetchedmediasource.h"
#include "capture/mediachoicedlg.h"
#include "capture/mediacontainers.h"
#include "capture/pagemediasource.h"
#include "capture/pagetext.h"
#include "capture/sitemarkerssource.h"
#include "capture/sizeprobe.h"
#include "capture/videopage.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadlistmodel.h"
#include "engine/converter.h"
#include "engine/downloadparams.h"
#include "engine/targetfiles.h"
#include "provisioning/ffmpegdowloaddlg.h"
#include "res/stringtable.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace {

// Set while a run waits for its page, so that the key pressed again meanwhile starts nothing.
bool g_bCommandRunning = false;

constexpr qsizetype kMaxSizeProbes = 16;

void Warn(QWidget* owner, int id, const QString& argument = {})
{
    QString text = LoadResString(id);
    if (!argument.isNull())
        text = text.arg(argument);
    QMessageBox::warning(owner, LoadResString(IDR_QUILLMOOR), text);
}

// The folder the dialog opens in: the last one saved into, else the user's videos, else home.
QString StartFolder()
{
    const QString last =
        QSettings().value(QLatin1String(CDownloadVideoCommand::kLastFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return QFileInfo(videos).isDir() ? videos : QDir::homePath();
}

// Nothing reads the copy; a copy that cannot be written does not stop the command.
void WritePageCopy(const QString& page)
{
    const QString path = DownloadRules::PageCopyPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(DownloadRules::PageCopyBytes(page));
}

// Asks before a file that is there is replaced; true when there is none or the user said Yes.
// A link is replaced, not written through: its own target may lie anywhere. A folder cannot
// be replaced at all.
bool MayReplace(QWidget* owner, const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return true;
    if (file.isDir() && !file.isSymLink()) {
        Warn(owner, IDS_TARGET_IS_FOLDER, QDir::toNativeSeparators(path));
        return false;
    }
    const auto answer =
        QMessageBox::warning(owner, QLatin1String(CDownloadVideoCommand::kDialogTitle),
                             LoadResString(IDS_CONFIRM_REPLACE).arg(file.fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    if (file.isSymLink())
        QFile::remove(path);
    return true;
}

// Qt's own dialog rewrites whatever follows the last dot of the name when another type is
// chosen ("Vol. 2 Live" would become "Vol.mp3"). The program appends the type's extension
// itself, so the name stays as the user left it.
void KeepNameAcrossTypes(QFileDialog& dialog)
{
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!name || !types)
        return;
    auto kept = std::make_shared<QString>(name->text());
    QObject::connect(name, &QLineEdit::textEdited, &dialog,
                     [kept](const QString& text) { *kept = text; });
    // Queued: after the dialog's own handling of the choice.
    QObject::connect(
        types, &QComboBox::activated, name,
        [name, kept] {
            if (name->text() != *kept)
                name->setText(*kept);
        },
        Qt::QueuedConnection);
}

} // namespace

CDownloadVideoCommand::CDownloadVideoCommand(QWidget& tab, CDownloadJobs& jobs, CVideoPage& page)
    : m_tab(tab), m_jobs(jobs), m_page(page), m_strConverterFolder(Converter::ProgramFolder())
{
    m_sources.push_back(std::make_unique<CSiteMarkersSource>());
    m_sources.push_back(std::make_unique<CPageMediaSource>());
    const QPointer<CDownloadJobs> session(&jobs);
    const QPointer<QWidget> view(&tab);
    auto extractor = std::make_unique<CExtractorSource>(
        [session](const QString& url) {
            return session ? session->CookiesFor(url) : QList<QByteArray>();
        },
        [view](std::function<void()> cancel) -> std::shared_ptr<void> {
            if (!view)
                return {};
            // Not modal: the window stays alive meanwhile, and the key pressed again starts
            // nothing while this run waits.
            auto* busy = new QProgressDialog(LoadResString(IDS_LOOKING_FOR_VIDEO),
                                             QStringLiteral("Cancel"), 0, 0, view->window());
            busy->setWindowTitle(QLatin1String(CMediaChoiceDlg::kTitle));
            busy->setAttribute(Qt::WA_DeleteOnClose);
            busy->setMinimumDuration(0);
            QObject::connect(busy, &QProgressDialog::canceled, busy, std::move(cancel));
            busy->show();
            const QPointer<QProgressDialog> shown(busy);
            // Deleted, not closed: closing it says Cancel.
            return std::shared_ptr<void>(nullptr, [shown](void*) { delete shown.data(); });
        });
    // The streams the tab fetched are asked for their qualities; then the page's own address.
    m_sources.push_back(std::make_unique<CFetchedMediaSource>(extractor.get()));
    m_sources.push_back(std::move(extractor));
}

CDownloadVideoCommand::~CDownloadVideoCommand() = default;

void CDownloadVideoCommand::SetSources(std::vector<std::unique_ptr<CVideoSource>> sources)
{
    m_sources = std::move(sources);
}

CDownloadThread* CDownloadVideoCommand::Run()
{
    if (g_bCommandRunning)
        return nullptr;
    const QScopedValueRollback running(g_bCommandRunning, true);

    // Every dialog and wait below runs the event loop: the tab, the session or the whole
    // window may be gone when it returns.
    const QPointer<QWidget> view(&m_tab);
    const QPointer<CDownloadJobs> jobs(&m_jobs);
    const auto stillThere = [&view, &jobs] { return view && jobs && view->window()->isVisible(); };

    const QString html = m_page.DocumentHtml();
    if (!stillThere())
        return nullptr;
    QWidget* const owner = view->window();
    WritePageCopy(html);

    std::optional<CFoundVideo> found;
    for (const auto& source : m_sources) {
        found = source->Find(m_page, html);
        if (!stillThere())
            return nullptr;
        if (found && !found->offers.isEmpty())
            break;
        found.reset();
    }
    if (!found) {
        // A page only the extractor could have read says how to get it, or what the extractor
        // said of it.
        QString more;
        for (const auto& source : m_sources) {
            if (const auto* extractor = dynamic_cast<const CExtractorSource*>(source.get())) {
                if (extractor->Missing())
                    more = LoadResString(IDS_EXTRACTOR_MISSING);
                else if (!extractor->Problem().isEmpty())
                    more = extractor->Problem();
            }
        }
        if (!more.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, LoadResString(IDR_QUILLMOOR),
                            LoadResString(IDS_NO_VIDEO_FOUND), QMessageBox::Ok, owner);
            box.setInformativeText(more);
            box.exec();
        } else {
            Warn(owner, IDS_NO_VIDEO_FOUND);
        }
        return nullptr;
    }
    qsizetype chosen = 0;
    if (found->offers.size() > 1) {
        CMediaChoiceDlg choice(found->offers, owner);
        // The sizes the page does not tell are asked of the servers while the user looks, without
        // cookies (the user has chosen nothing yet); of a page that names very many, the first
        // ones only, a thread each.
        CSizeProbe probe;
        for (qsizetype i = 0; i < std::min<qsizetype>(found->offers.size(), kMaxSizeProbes); ++i) {
            const QString& url = found->offers.at(i).url;
            // A playlist's size is not the video's.
            if (found->offers.at(i).size < 0 && found->offers.at(i).stream.isEmpty())
                probe.Start(i, {url, found->RequestHeaders(url)});
        }
        QObject::connect(&probe, &CSizeProbe::sizeKnown, &choice, &CMediaChoiceDlg::ShowSize);
        if (choice.exec() != QDialog::Accepted || !stillThere() || choice.Chosen() < 0)
            return nullptr;
        chosen = choice.Chosen();
    }
    const CMediaOffer& offer = found->offers.at(chosen);
    // The video site's Flash Video is what a download without a container has always been.
    const QString container =
        offer.container == MediaContainers::kFlashVideo ? QString() : offer.container;
    QString title = found->title;
    RemoveFileNameChars(title);

    // The overwrite question comes later, about the file really written (the name as typed
    // plus the type's extension).
    const QStringList descriptions = DownloadRules::TypeDescriptions(container);
    QFileDialog dialog(owner, QLatin1String(kDialogTitle));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(descriptions);
    dialog.setDirectory(StartFolder());
    dialog.selectFile(DownloadRules::ProposedName(title, container));
    KeepNameAcrossTypes(dialog);
    if (dialog.exec() != QDialog::Accepted || !stillThere() || dialog.selectedFiles().isEmpty())
        return nullptr;

    QString path = dialog.selectedFiles().constFirst();
    // The dialog takes a folder that does not exist without a word; nothing could be saved
    // there.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        Warn(owner, IDS_FOLDER_MISSING, QDir::toNativeSeparators(folder));
        return nullptr;
    }
    QSettings().setValue(QLatin1String(kLastFolderKey), folder);

    // Two types share a pattern: the description tells them apart.
    const DownloadRules::FileType type =
        DownloadRules::TypeAt(descriptions.indexOf(dialog.selectedNameFilter()), container);
    path += type.extension;
    const QString name = QFileInfo(path).fileName();

    // A conversion writes its download beside the target first: that file counts too.
    const QStringList written = TargetFiles::Written(path, type.format, container);
    if (jobs->Rows()->WritesAnyOf(written)) {
        Warn(owner, IDS_ALREADY_LISTED);
        return nullptr;
    }
    for (const QString& file : written) {
        if (!MayReplace(owner, file) || !stillThere())
            return nullptr;
    }

    CDownloadParams params;
    params.url = offer.url;
    params.path = path;
    params.format = type.format;
    params.converterFolder = m_strConverterFolder;
    params.container = container;
    params.headers = found->RequestHeaders(offer.url);
    params.sendsTabCookies = found->sendsTabCookies;
    if (!offer.stream.isEmpty()) {
        params.kind = CDownloadParams::SourceKind::Stream;
        params.selection = offer.selection;
    }
    if (params.Converts() && !Converter::IsPresent(m_strConverterFolder)) {
        CFfmpegDowloadDlg download(owner, m_strConverterFolder);
        if (download.exec() != QDialog::Accepted || !stillThere())
            return nullptr;
    }
    // The Download List shows itself, without taking the focus, when the session starts a job.
    return jobs->Start(params, name);
}
