// Every input that ever made a fuzz target fail, replayed through the same target: it must now
// pass without a crash, a hang or a sanitizer's report (run under the fuzz build to see the last).
#include "fuzz_target.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

TEST(FuzzRegressions, EveryKeptInputPassesItsTarget)
{
    const QDir root(QStringLiteral(TROVARA_FUZZ_REGRESSIONS));
    int replayed = 0;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto target = trovara::fuzz::targets().find(name.toStdString());
        ASSERT_NE(target, trovara::fuzz::targets().end()) << "no target named " << name.toStdString();
        QDirIterator inputs(root.filePath(name), QDir::Files);
        while (inputs.hasNext()) {
            QFile file(inputs.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            SCOPED_TRACE(file.fileName().toStdString());
            target->second(file.readAll());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
