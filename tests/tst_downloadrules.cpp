/*
 * Checks the Download Video rules that need no window. It covers the eight file types offered, how
 * an index or a description maps to an extension and an output format, and the name proposed from
 * a title. It also checks the bytes and cache path of the page copy, and the types offered when
 * the source comes in another container. Each `_data` slot adds rows that QtTest feeds one at a
 * time to the slot of the same name through QFETCH. The name checks feed ProposedName's result
 * through TypeAt and TargetFiles::Written, so the name rule and the file rule are tested together.
 */
#include "capture/downloadrules.h"
#include "capture/mediacontainers.h"
#include "engine/outputformat.h"
#include "engine/targetfiles.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// What the Download Video command decides on its own, without a window: the file types, the
// proposed name, the page copy and the targets that listed jobs already write.
class TestDownloadRules final : public QObject {
    Q_OBJECT

private slots:
    void typeDescriptions();
    // Runs before typeAt: each row added here makes one run of typeAt, which reads the three
    // columns by name.
    void typeAt_data();
    void typeAt();
    void formatOfDescription_data();
    void formatOfDescription();
    void proposedName_data();
    void proposedName();
    void pageCopyBytes_data();
    void pageCopyBytes();
    void pageCopyPath();
    void everyContainersTypesAreTold();
    void sourcesOfOtherContainers_data();
    void sourcesOfOtherContainers();
};

void TestDownloadRules::typeDescriptions()
{
    QCOMPARE(DownloadRules::TypeDescriptions(),
             (QStringList{"Flash Video (*.flv)", "iPod Video (*.mov)", "iPhone Video (*.mp4)",
                          "PSP H.264 (*.mp4)", "Cell Phone (*.3gp)", "Windows Media Video (*.wmv)",
                          "Xvid MPEG-4 (*.avi)", "MP3 (*.mp3)"}));
}

void TestDownloadRules::typeAt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<OutputFormat>("format");

    QTest::newRow("Flash Video keeps the file") << int(0) << ".flv" << OutputFormat::Flv;
    QTest::newRow("iPod") << int(1) << ".mov" << OutputFormat::IPod;
    // "iPod" is not in "iPhone": the first word found wins, and it is iPhone's own.
    QTest::newRow("iPhone is 2, not 1") << int(2) << ".mp4" << OutputFormat::IPhone;
    // Two types can share an extension, so the index, not the extension, is what tells PSP from
    // iPhone.
    QTest::newRow("PSP shares *.mp4 with iPhone") << int(3) << ".mp4" << OutputFormat::Psp;
    QTest::newRow("cell phone") << int(4) << ".3gp" << OutputFormat::CellPhone;
    QTest::newRow("Windows Media") << int(5) << ".wmv" << OutputFormat::WindowsMedia;
    QTest::newRow("Xvid") << int(6) << ".avi" << OutputFormat::Xvid;
    QTest::newRow("MP3") << int(7) << ".mp3" << OutputFormat::Mp3;
    // A choice the dialog does not list keeps the download as Flash Video.
    QTest::newRow("no choice found") << int(-1) << ".flv" << OutputFormat::Flv;
    // Indices below 0 or from 8 upward fall back to the first type, so a missing selection still
    // yields a file.
    QTest::newRow("one past the last type") << int(8) << ".flv" << OutputFormat::Flv;
    QTest::newRow("far past the last type") << int(100) << ".flv" << OutputFormat::Flv;
}

void TestDownloadRules::typeAt()
{
    QFETCH(int, index);
    QFETCH(QString, extension);
    QFETCH(OutputFormat, format);

    const DownloadRules::FileType type = DownloadRules::TypeAt(index);
    QCOMPARE(type.extension, extension);
    QCOMPARE(type.format, format);
    // Only an index inside the list has a description to compare; the fallback rows check the
    // extension and format alone.
    if (index >= 0 && index < DownloadRules::TypeDescriptions().size()) {
        QCOMPARE(type.description, DownloadRules::TypeDescriptions().at(index));
        // The description shows the extension the program appends.
        QVERIFY(type.description.endsWith("(*" + extension + ")"));
    }
}

void TestDownloadRules::formatOfDescription_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<OutputFormat>("format");

    QTest::newRow("iPod") << "iPod Video (*.mov)" << OutputFormat::IPod;
    QTest::newRow("iPhone") << "iPhone Video (*.mp4)" << OutputFormat::IPhone;
    QTest::newRow("PSP") << "PSP H.264 (*.mp4)" << OutputFormat::Psp;
    QTest::newRow("cell phone") << "Cell Phone (*.3gp)" << OutputFormat::CellPhone;
    QTest::newRow("Windows Media") << "Windows Media Video (*.wmv)" << OutputFormat::WindowsMedia;
    QTest::newRow("Xvid") << "Xvid MPEG-4 (*.avi)" << OutputFormat::Xvid;
    QTest::newRow("MP3") << "MP3 (*.mp3)" << OutputFormat::Mp3;
    // The order of the program's words decides, not where they stand in the description.
    QTest::newRow("MP3 for an iPod is iPod's") << "MP3 for an iPod" << OutputFormat::IPod;
    QTest::newRow("Windows Media on a PSP is PSP's")
        << "Windows Media on a PSP" << OutputFormat::Psp;
    // The search is case-sensitive: lower-case "ipod" matches nothing and falls through to the
    // default.
    QTest::newRow("words match in their own capitals only") << "ipod video" << OutputFormat::Xvid;
    // "Windows" alone is not enough; without "Media" in its own capitals the row falls through to
    // the default.
    QTest::newRow("both words of Windows Media") << "Windows media" << OutputFormat::Xvid;
    // Xvid is the answer when no word matches, so the Flash Video description, which is never
    // converted, also yields Xvid here.
    QTest::newRow("no word gives Xvid") << "Flash Video (*.flv)" << OutputFormat::Xvid;
    QTest::newRow("empty gives Xvid") << QString() << OutputFormat::Xvid;
}

void TestDownloadRules::formatOfDescription()
{
    QFETCH(QString, description);
    QFETCH(OutputFormat, format);
    QCOMPARE(DownloadRules::FormatOfDescription(description), format);
}

void TestDownloadRules::proposedName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");

    // 255 bytes for a name, less the longest extension with the conversion's ".flv": 247.
    QTest::newRow("a short title") << "A clip"
                                   << "A clip";
    QTest::newRow("empty") << QString() << QString();
    // Plain ASCII costs one byte a character, so 300 characters are cut to the 247-byte budget,
    // 247 characters.
    QTest::newRow("ASCII past the limit") << QString(300, u'a') << QString(247, u'a');
    QTest::newRow("exactly at the limit") << QString(247, u'a') << QString(247, u'a');
    QTest::newRow("one byte past the limit") << QString(248, u'a') << QString(247, u'a');
    // U+00E9 takes two UTF-8 bytes: 123 of them make 246 bytes, and a 124th would make 248 > 247.
    QTest::newRow("two-byte characters cut whole")
        << QString(200, QChar(0xE9)) << QString(123, QChar(0xE9));
    // U+65E5 takes three bytes: 82 make 246, and an 83rd would make 249.
    QTest::newRow("three-byte characters cut whole")
        << QString(100, QChar(0x65E5)) << QString(82, QChar(0x65E5));
    const QString clapper = QString::fromUtf16(u"\U0001F3AC");
    // The pair is four bytes: 1 + 61 × 4 = 245 fits, and a 62nd pair would reach 249, so the cut
    // falls between pairs.
    QTest::newRow("a pair of surrogates is never split")
        << QString::fromUtf16(u"a") + clapper.repeated(70)
        << QString::fromUtf16(u"a") + clapper.repeated(61);
    // 243 + 4 = 247 fills the budget exactly, so the pair stays and only the "b" after it goes.
    QTest::newRow("a pair that ends exactly at the limit")
        << QString(243, u'a') + clapper + "b" << QString(243, u'a') + clapper;
    // 244 + 4 = 248 is one over, so the whole pair is dropped rather than half of it kept.
    QTest::newRow("a pair one byte past the limit")
        << QString(244, u'a') + clapper << QString(244, u'a');
    // It is written as U+FFFD, three bytes.
    QTest::newRow("a lone surrogate counts three bytes")
        << QString(245, u'a') + QChar(0xD83C) + "b" << QString(245, u'a');
    // 244 + 3 = 247 fits, so the lone low surrogate stays as it is.
    QTest::newRow("a lone surrogate that fits stays")
        << QString(244, u'a') + QChar(0xDFAC) << QString(244, u'a') + QChar(0xDFAC);
    // DEL (0x7F) counts as a control character and also becomes a blank; the trailing blank is not
    // trimmed.
    QTest::newRow("line breaks and tabs become blanks") << "Part one\nPart\ttwo\x7f"
                                                        << "Part one Part two ";
    QTest::newRow("every control character becomes a blank")
        << QString::fromUtf16(u"a\u0001b\u001fc\rd\u007fe") << "a b c d e";
    // Dots and blanks are both stripped from the front until another character comes, so ". ."
    // goes as a whole.
    QTest::newRow("no leading dot to hide the file") << ". .hidden clip"
                                                     << "hidden clip";
    // A line feed, a no-break space and an ideographic space all count as leading blanks.
    QTest::newRow("leading blanks of any kind go")
        << QString::fromUtf16(u"\n\u00a0\u3000 .clip") << "clip";
    // Stripping every leading dot leaves nothing, so the proposed name is empty.
    QTest::newRow("a title of dots alone") << "..." << QString();
    QTest::newRow("dots inside stay") << "Vol. 2 Live"
                                      << "Vol. 2 Live";
    // The cut counts what remains after the leading dots are gone.
    QTest::newRow("leading dots do not count") << "..." + QString(247, u'a') << QString(247, u'a');
}

void TestDownloadRules::proposedName()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    const QString proposed = DownloadRules::ProposedName(title);
    QCOMPARE(proposed, name);
    // Every file a job may write for it can be created: each type's extension, and a
    // conversion's intermediate file after that.
    for (qsizetype i = 0; i < DownloadRules::TypeDescriptions().size(); ++i) {
        // Each type, with its own extension and format, is fed to TargetFiles::Written, so an
        // intermediate conversion file is checked too.
        const DownloadRules::FileType type = DownloadRules::TypeAt(i);
        for (const QString& file : TargetFiles::Written(proposed + type.extension, type.format))
            QVERIFY2(file.toUtf8().size() <= TargetFiles::kMaxNameBytes, qPrintable(file));
    }
}

void TestDownloadRules::pageCopyBytes_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII as it is") << "<html>a b</html>" << QByteArray("<html>a b</html>");
    // Each line feed is written as CR LF.
    QTest::newRow("a line feed becomes CR LF") << "a\nb\n" << QByteArray("a\r\nb\r\n");
    // A CR already before the LF is not looked at, so CR LF comes out as CR CR LF.
    QTest::newRow("CR LF gets a second CR") << "a\r\nb" << QByteArray("a\r\r\nb");
    // Characters up to U+00FF are written as the single Latin-1 byte of the same value.
    QTest::newRow("up to U+00FF one byte each")
        << QString::fromUtf16(u"caf\u00e9 \u00ff\u00a0") << QByteArray("caf\xe9 \xff\xa0");
    // The copy stops at the first character above U+00FF and keeps nothing after it, line breaks
    // included.
    QTest::newRow("ends before the first character above U+00FF")
        << QString::fromUtf16(u"ab\u20accd\nef") << QByteArray("ab");
    QTest::newRow("U+0100 ends it") << QString::fromUtf16(u"ab\u0100c") << QByteArray("ab");
    // A pair of surrogates starts above U+00FF, so it ends the copy like any other such character.
    QTest::newRow("a character outside the BMP ends it too")
        << QString::fromUtf16(u"x\U0001F600y") << QByteArray("x");
    // The length 3 keeps the NUL and the "b" on both sides; the copy does not stop at a NUL.
    QTest::newRow("a NUL is kept") << QString::fromUtf16(u"a\0b", 3) << QByteArray("a\0b", 3);
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestDownloadRules::pageCopyBytes()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DownloadRules::PageCopyBytes(page), bytes);
}

void TestDownloadRules::pageCopyPath()
{
    // XDG_CACHE_HOME is pointed at a fresh temporary folder, so the path found does not depend on
    // the user's own cache.
    QTemporaryDir cache;
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const QString path = DownloadRules::PageCopyPath();
    // The variable is set back before the comparison, so a failed check does not leave it changed
    // for later slots.
    qputenv("XDG_CACHE_HOME", before);
    QCOMPARE(path, cache.filePath(QStringLiteral("youtube.html")));
}

void TestDownloadRules::sourcesOfOtherContainers_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("intermediate");

    // The video site's Flash Video, as it always was.
    QTest::newRow("none: Flash Video") << QString() << "Flash Video (*.flv)"
                                       << "/d/clip.mp3.flv";
    QTest::newRow("MP4") << "mp4"
                         << "MPEG-4 Video (*.mp4)"
                         << "/d/clip.mp3.mp4";
    QTest::newRow("WebM") << "webm"
                          << "WebM Video (*.webm)"
                          << "/d/clip.mp3.webm";
    QTest::newRow("sound alone") << "m4a"
                                 << "MPEG-4 Audio (*.m4a)"
                                 << "/d/clip.mp3.m4a";
    // Its own description is not the Windows Media conversion's, which the dialog would take.
    QTest::newRow("WMV") << "wmv"
                         << "WMV Video (*.wmv)"
                         << "/d/clip.mp3.wmv";
    QTest::newRow("a container without a description of its own") << "xyz"
                                                                  << "Video (*.xyz)"
                                                                  << "/d/clip.mp3.xyz";
}

// The dialog's choice is found by its description: no two types of a source may share one.
void TestDownloadRules::everyContainersTypesAreTold()
{
    // Every known container is checked the same way, so a container newly added to
    // MediaContainers::Known is covered without a new row.
    for (const QString& container : MediaContainers::Known()) {
        const QStringList descriptions = DownloadRules::TypeDescriptions(container);
        QCOMPARE(QSet<QString>(descriptions.begin(), descriptions.end()).size(),
                 descriptions.size());
        // Index 0 keeps the source as it is, with the Flv format meaning no conversion; every
        // later index must convert.
        QCOMPARE(DownloadRules::TypeAt(0, container).format, OutputFormat::Flv);
        for (qsizetype i = 1; i < descriptions.size(); ++i)
            QVERIFY(DownloadRules::TypeAt(i, container).format != OutputFormat::Flv);
    }
}

void TestDownloadRules::sourcesOfOtherContainers()
{
    QFETCH(QString, container);
    QFETCH(QString, first);
    QFETCH(QString, intermediate);

    const QStringList descriptions = DownloadRules::TypeDescriptions(container);
    // value(0) yields an empty string on an empty list instead of failing, so the comparison alone
    // reports it.
    QCOMPARE(descriptions.value(0), first);
    // The seven conversions stay as they are for every source.
    QCOMPARE(descriptions.mid(1), DownloadRules::TypeDescriptions().mid(1));
    const DownloadRules::FileType asItIs = DownloadRules::TypeAt(0, container);
    QCOMPARE(asItIs.description, first);
    QCOMPARE(asItIs.format, OutputFormat::Flv);
    QVERIFY(first.endsWith("(*" + asItIs.extension + ")"));
    // A choice the dialog does not list keeps the source as it is.
    QCOMPARE(DownloadRules::TypeAt(-1, container).extension, asItIs.extension);
    // Index 8 is one past the eight entries and, like -1, falls back to the unconverted source
    // type.
    QCOMPARE(DownloadRules::TypeAt(8, container).extension, asItIs.extension);
    QCOMPARE(DownloadRules::TypeAt(8, container).format, OutputFormat::Flv);
    // iPhone's own *.mp4 converts, also where the source is an MP4.
    QCOMPARE(DownloadRules::TypeAt(2, container).format, OutputFormat::IPhone);
    QCOMPARE(DownloadRules::TypeAt(2, container).extension, QStringLiteral(".mp4"));

    // A conversion first downloads to the target path with the source's own extension added, for
    // example "/d/clip.mp3" + ".webm".
    QCOMPARE(TargetFiles::TransferPath(QStringLiteral("/d/clip.mp3"), OutputFormat::Mp3, container),
             intermediate);
    // With no conversion only the target itself is written, with no intermediate file.
    QCOMPARE(TargetFiles::Written(QStringLiteral("/d/clip.mp4"), OutputFormat::Flv, container),
             QStringList{"/d/clip.mp4"});

    // The proposed name leaves room for this source's longest names.
    const QString proposed = DownloadRules::ProposedName(QString(400, u'a'), container);
    // The loop repeats the byte check of proposedName, now with this container's extensions and
    // intermediate files.
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        const DownloadRules::FileType type = DownloadRules::TypeAt(i, container);
        for (const QString& file :
             TargetFiles::Written(proposed + type.extension, type.format, container))
            QVERIFY2(file.toUtf8().size() <= TargetFiles::kMaxNameBytes, qPrintable(file));
    }
    // The budget leaves at least 240 of the 400 ASCII characters, so the cut is not far larger
    // than the longest names need.
    QVERIFY(proposed.size() >= 240);
}

// Runs the test slots without creating a GUI application, since none of them opens a window.
QTEST_GUILESS_MAIN(TestDownloadRules)

#include "tst_downloadrules.moc"
