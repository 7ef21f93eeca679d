#pragma once

#include "core/runner/runner_face_descriptor_extractor.h"

#include <QPointer>

class QWebEnginePage;

namespace trovara {

class PrivateWebPage;

// The face page in a web engine page that is never shown: an off-the-record profile (nothing is
// stored on disk) that answers only the program's own "trovara-face" scheme, serving the page,
// the library and the three models built into the program, and refuses every other request, so
// the page can neither load code from elsewhere nor send anything out.
class RunnerFaceWebPage : public RunnerFacePage
{
    Q_OBJECT
public:
    static inline const QByteArray scheme = QByteArrayLiteral("trovara-face");
    static inline const QString pageURL = QStringLiteral("trovara-face://local/face.html");

    explicit RunnerFaceWebPage(QObject *parent = nullptr);
    ~RunnerFaceWebPage() override;

    void load() override;
    void evaluate(const QString &script, std::function<void(std::optional<QString>)> done) override;

    // Registers the scheme with the web engine; runs by itself when the application starts.
    static void registerScheme();
    static RunnerFaceDescriptorExtractor::PageFactory factory();

private:
    PrivateWebPage *m_web = nullptr;
    QWebEnginePage *m_page = nullptr;
};

} // namespace trovara
