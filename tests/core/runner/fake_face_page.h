/*
 * Stands in for the page that the face descriptor extractor drives. Settings and records live in a
 * Shared struct, so a test can keep hold of them while pages are made through the factory. load
 * and evaluate return before reporting anything: the signals and the done callback come from
 * zero-delay timers tied to the page, so a page destroyed first reports nothing. An extraction's
 * result travels apart from done, as a messageReceived signal carrying the id found in the script.
 */
#pragma once

#include "core/runner/runner_face_descriptor_extractor.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace trovara::test {

// A face page without a browser: it loads on the next turn, records every script, and answers
// extractions with `reply` (by default one descriptor) unless `answer` is off.
class FakeFacePage : public RunnerFacePage
{
public:
    struct Shared
    {
        int loads = 0;
        bool failLoad = false;
        bool answer = true;
        QStringList scripts;
        std::function<QVariantMap(const QString &id)> reply = [](const QString &id) {
            QVariantList face;
            // The 128 numbers cycle through 0.00 to 0.06.
            for (int i = 0; i < 128; ++i)
                face.append(0.01 * (i % 7));
            return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                               {QStringLiteral("descriptors"), QVariantList{QVariant(face)}}};
        };
    };

    explicit FakeFacePage(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    void load() override
    {
        ++m_shared->loads;
        QTimer::singleShot(0, this, [this] {
            // Read when the timer fires, so a test can still change it after load() has returned.
            if (m_shared->failLoad)
                Q_EMIT loadFailed(QStringLiteral("tidak tersedia"));
            else
                Q_EMIT loadFinished();
        });
    }

    void evaluate(const QString &script, std::function<void(std::optional<QString>)> done) override
    {
        // Only the first 80 characters are kept, so match on how a script begins.
        m_shared->scripts.append(script.left(80));
        QTimer::singleShot(0, this, [this, script, done] {
            done(std::nullopt);
            static const QRegularExpression idPattern(QStringLiteral("trovaraExtractFaceDescriptors\\(\"([^\"]+)\""));
            const auto match = idPattern.match(script);
            if (match.hasMatch() && m_shared->answer)
                Q_EMIT messageReceived(m_shared->reply(match.captured(1)));
        });
    }

    static RunnerFaceDescriptorExtractor::PageFactory factory(std::shared_ptr<Shared> shared)
    {
        return [shared] { return std::make_unique<FakeFacePage>(shared); };
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace trovara::test
