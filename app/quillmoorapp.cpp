#include "app/quillmoorapp.h"

#include "app/aboutdlg.h"
#include "app/mainframe.h"
#include "app/singleinstance.h"
#include "browser/quillmoordoc.h"
#include "controls/credentialsdialog.h"
#include "downloadlist/downloadjobs.h"
#include "downloadlist/downloadliststore.h"
#include "downloadlist/outputwnd.h"
#include "net/httptext.h"
#include "res/stringtable.h"
#include "update/fileversioninfo.h"
#include "update/updategate.h"

#include <QAction>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>
#include <utility>

CQuillmoorApp::CQuillmoorApp(int& argc, char** argv)
    : QApplication(argc, argv), m_strTabTitle(QString::fromLatin1(CQuillmoorDoc::kTabTitle))
{
    setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    setApplicationName(LoadResString(IDR_QUILLMOOR));
    setApplicationVersion(QStringLiteral(QUILLMOOR_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillmoor.svg")));
}

CQuillmoorApp::~CQuillmoorApp()
{
    ExitInstance();
}

void CQuillmoorApp::DescribeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Browses the video site in tabs and saves the video of the page shown. "
                       "Started again while it runs, it hands the file to the running program "
                       "and brings its window forward."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Opens a tab titled after the file, showing the "
                                                "home page. Without it, one tab opens."),
                                 QStringLiteral("[file]"));
}

bool CQuillmoorApp::InitInstance()
{
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    // Switches it does not know are ignored, as the framework's command line always did; they
    // may be meant for the web engine (--disable-gpu and the like), which reads them itself.
    if (!parser.parse(arguments())) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
            m_nExitCode = 2;
            return false;
        }
        for (const QString& name : unknown)
            std::fprintf(stderr, "quillmoor: ignoring the unknown option %s%s\n",
                         name.size() == 1 ? "-" : "--", qPrintable(name));
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        return false;
    }

    // One program owns the data folder and its Download List: a later start hands its command
    // line to it and ends, before it checks for updates or shows anything.
    if (!m_pInstance) {
        m_pInstance = std::make_unique<CSingleInstance>(
            QFileInfo(CDownloadListStore::DefaultPath()).absolutePath());
        QString why;
        if (!m_pInstance->Claim(arguments(), &why)) {
            m_pInstance.reset();
            if (!why.isEmpty()) {
                std::fprintf(stderr, "quillmoor: %s\n", qPrintable(why));
                m_nExitCode = 1;
            }
            return false;
        }
        // Listening failed: this program runs alone all the same.
        if (!why.isEmpty())
            std::fprintf(stderr, "quillmoor: later starts cannot reach this one: %s\n",
                         qPrintable(why));
        connect(m_pInstance.get(), &CSingleInstance::startedAgain, this,
                &CQuillmoorApp::OnStartedAgain);
    }

    // A server that asks for a password gets this dialog, also before any window exists.
    SetDefaultCredentialsPrompt(&CCredentialsDialog::Ask);

    // Before any window: a user who takes the newer version gets the download page instead.
    if (!RunUpdateGate(GetModuleVersionString()))
        return false;

    m_pMainWnd = std::make_unique<CMainFrame>();
    const CMainFrame::Commands& commands = m_pMainWnd->ApplicationCommands();
    connect(commands.newTab, &QAction::triggered, this, &CQuillmoorApp::OnFileNew);
    connect(commands.open, &QAction::triggered, this, &CQuillmoorApp::OnFileOpen);
    connect(commands.about, &QAction::triggered, this, &CQuillmoorApp::OnAppAbout);
    commands.about->setEnabled(true);
    // The first start shows large toolbar images with text labels; later starts restore
    // whatever the user left.
    if (!m_pMainWnd->RestoreLayout())
        m_pMainWnd->SetLargeToolbar(true);
    // The Download List as the last session left it, and a notice for jobs that end unseen.
    m_pMainWnd->Downloads()->KeepListIn(CDownloadListStore::DefaultPath());
    m_pMainWnd->OutputWnd()->NotifyDesktop();

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        OnFileNew();
    else
        OpenDocumentFile(files.constFirst());
    m_pMainWnd->show();
    for (const QStringList& later : std::exchange(m_laterStarts, {}))
        OnStartedAgain(later);
    return true;
}

void CQuillmoorApp::ExitInstance()
{
    m_pMainWnd.reset();
}

void CQuillmoorApp::OnFileNew()
{
    m_strTabTitle = QString::fromLatin1(CQuillmoorDoc::kTabTitle);
    m_pMainWnd->TabArea()->OpenTab(m_strTabTitle);
}

void CQuillmoorApp::OnAppAbout()
{
    CAboutDlg about(m_pMainWnd.get());
    about.exec();
}

void CQuillmoorApp::OnStartedAgain(const QStringList& arguments)
{
    // Heard while this start still asks the maker's server or the user: taken once the window
    // is there.
    if (!m_pMainWnd || !m_pMainWnd->isVisible()) {
        m_laterStarts << arguments;
        return;
    }
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.parse(arguments);
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty())
        OpenDocumentFile(files.constFirst());
    if (m_pMainWnd->isMinimized())
        m_pMainWnd->showNormal();
    m_pMainWnd->show();
    m_pMainWnd->raise();
    m_pMainWnd->activateWindow();
}

void CQuillmoorApp::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(m_pMainWnd.get());
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

void CQuillmoorApp::OpenDocumentFile(const QString& path)
{
    // The document reads nothing from the file: the tab shows the home page under its name.
    m_pMainWnd->TabArea()->OpenTab(QFileInfo(path).fileName());
}
