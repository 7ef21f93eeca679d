/*
 * Feeds the same bytes to SettingsIni::decode and to QSettings and demands the same keys, values
 * and value types. No expected results are written down: QSettings is the measure, so a new case
 * needs only its text.
 */
#include "core/common/settings_ini.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

// What QSettings reads from the bytes, through a file of a name of its own (its cache answers for a
// name it read before).
QMap<QString, QVariant> readByQSettings(const QByteArray &bytes)
{
    // The folder and the counter last for the whole test program, so no call reuses a file name.
    static QTemporaryDir dir;
    static int files = 0;
    const QString path = dir.filePath(QStringLiteral("read-%1.conf").arg(++files));
    QFile file(path);
    // A failed write returns an entry no test text produces, so the comparison fails instead of
    // passing on two empty results.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {{QStringLiteral("not written"), true}};
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

// The settings file is read in memory, and must give what QSettings gives for the same bytes:
// files an earlier build wrote through QSettings, files a person edited, and damaged ones.
TEST(SettingsIni, ReadsWhatQSettingsReads)
{
    // A backslash is doubled where the file itself should hold one, so "\\0" is two characters of
    // text and not a zero byte. A real zero byte would cut the text short, as QByteArray takes a
    // plain literal only up to the first one.
    const QList<QByteArray> texts{
        "",
        "[General]\nTrovaraNightMode=true\nTrovara.count.v1=7\n",
        "\xef\xbb\xbf[General]\r\nalpha=1\r\nbeta = two words  \r\n",
        "; a comment\nalpha=1 ; and another\n  ;indented\nbeta=\"quoted ; kept\"  \n",
        "list=a, b ,c\nquoted=\" a \", \"b,c\"\none=\"\"\nempty=\nonlyComma=,\n",
        "escapes=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\ \\q\\x41\\x4a42 \\101\\0 end\nhex=\\x\ntail=ab\\\n",
        "long=first \\\nsecond\\\r\nthird\nquote=\"open\nacross\" lines\n",
        "[group]\nkey=1\n[other]\nx=2\n[group]\nlater=3\n[General]\ngroup/key=general\n",
        "[%General]\nx=1\n[general]\ny=2\n[ GENERAL ]\nz=3\n[%67roup]\nw=4\n[no end\nv=5\n",
        "%55ni%U00E9code=1\nback\\slash=2\nodd%zz=3\ntrail%=4\n%U12=5\n\xc3\xa9t\xc3\xa9=6\n",
        "@weird=1\n=nokey\n/lead=2\nlead=3\ndouble//slash=4\ndouble/slash=5\ntrail/=6\n",
        "bytes=@ByteArray(\\0\\x1\\xff)\ntext=@String(a\\0b)\ninvalid=@Invalid()\nat=@@at\nnotype=@Foo(1)\n",
        "rect=@Rect(1 2 3 4)\nsize=@Size(5 6)\npoint=@Point(7 8)\nbadRect=@Rect(1 2)\n",
        "variant=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x12nothing)\nlistOfTyped=@ByteArray(x), plain, @@at\n",
        "noequals\n[section]\njust text\n\"quoted key\"=1\nkey\\=escaped=2\ntab\t=\t3\t\n",
        "unicode=Folder \xc3\x89 \xf0\x9f\x98\x80\nbroken=\xc3(\xff\xfe\n",
        "dup=1\ndup=2\n[a]\nb=3\n[General]\na/b=4\n",
        "\xef\xbb\xbf\t\\lead =1\nlead=2\n",
        "cut\\\n=1\ncut=2\nalso\\\r=3\n\vformfeed\f=4\n",
        "split=\xc3\\x41\xa9 \xef\xbb\xbf \xf0\x9f\\n\x98\x80 end\xc3\n",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QMap<QString, QVariant> ours = SettingsIni::decode(text);
        const QMap<QString, QVariant> theirs = readByQSettings(text);
        // Checked first because the loop walks only the keys QSettings found and would miss an
        // extra one of ours.
        EXPECT_EQ(ours.keys(), theirs.keys());
        for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(ours.value(it.key()), it.value());
            // Equal values are not enough: QVariant calls an int 1 and a double 1.0 equal, so the
            // type is compared on its own.
            EXPECT_EQ(ours.value(it.key()).metaType(), it.value().metaType());
        }
    }
}
