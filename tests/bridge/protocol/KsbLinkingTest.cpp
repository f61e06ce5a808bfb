// What a plug-in inherits from the protocol library: a shared library
// that uses it, linked as needed, depends on QtCore and the C and C++
// runtimes only (the sanitizer runtimes in a sanitized build).
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

TEST(KsbLinking, ProtocolNeedsOnlyQtCoreAndTheRuntimes)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(KS_BRIDGE_LINK_PROBE)});
    ASSERT_TRUE(readelf.waitForFinished(120000));
    ASSERT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().constData();
    const QString output = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    const QRegularExpression allowed(QStringLiteral(
        "^(libQt5Core\\.so\\.5|libstdc\\+\\+\\.so\\.\\d+|libm\\.so\\.\\d+|libgcc_s\\.so\\.\\d+|libc\\.so\\.\\d+|"
        "libpthread\\.so\\.\\d+|libdl\\.so\\.\\d+|librt\\.so\\.\\d+|ld-linux[-\\w.]*\\.so\\.\\d+|"
        "lib(a|ub|t)san\\.so\\.\\d+)$"));
    QStringList libraries;
    for (auto match = needed.globalMatch(output); match.hasNext();)
        libraries << match.next().captured(1);
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt5Core.so.5"))) << qPrintable(output);
    for (const QString& library : libraries)
        EXPECT_TRUE(allowed.match(library).hasMatch()) << qPrintable(library);
}
