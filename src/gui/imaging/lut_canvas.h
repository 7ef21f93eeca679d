#pragma once

#include "core/imaging/trovara_custom_lut_settings.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace trovara {

// The Before/After canvas of the LUT screen: an empty state without a sample photo, progress while
// a preview is built, the failure with a retry button, or the chosen image scaled to fit. It keeps
// the aspect ratio it is given.
class LUTPreviewCanvas : public QWidget
{
    Q_OBJECT
public:
    enum class State { NoPhoto, BuildingOverPhoto, Building, Failed, Image, ImageMissing };
    explicit LUTPreviewCanvas(QWidget *parent = nullptr);

    void show(State state, const std::optional<QImage> &image, const QString &text, double aspect);
    State state() const { return m_state; }
    const QString &text() const { return m_text; }
    double aspect() const { return m_aspect; }
    QWidget *retryButton() const { return m_retry; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRetry();

    State m_state = State::NoPhoto;
    std::optional<QImage> m_image;
    QString m_text;
    double m_aspect = 1.55;
    QWidget *m_retry;
};

// The master tone curve: its frame, the dashed identity line, the curve and a dot on each point.
class LUTCurveGraph : public QWidget
{
    Q_OBJECT
public:
    explicit LUTCurveGraph(std::function<QList<QPointF>(QSizeF)> points, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {300, 145}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QList<QPointF>(QSizeF)> m_points;
};

} // namespace trovara
