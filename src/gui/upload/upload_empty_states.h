#pragma once

#include <QLabel>
#include <QWidget>

namespace trovara {

class TrovaraSymbolView;

// The upload screen's placeholder for an empty list.
class UploadEmptyStateView : public QWidget
{
    Q_OBJECT
public:
    UploadEmptyStateView(const QString &title, const QString &systemImage, const QString &message,
                         QWidget *parent = nullptr);

    QString title() const { return m_title->text(); }
    QString message() const { return m_message->text(); }

private:
    QLabel *m_title;
    QLabel *m_message;
};

// The queue screen's placeholder: a symbol on a tile, a title and a message.
class QueueEmptyStateView : public QWidget
{
    Q_OBJECT
public:
    explicit QueueEmptyStateView(QWidget *parent = nullptr);

    void set(const QString &title, const QString &systemImage, const QString &message);
    QString title() const { return m_title->text(); }
    QString systemImage() const;
    QString message() const { return m_message->text(); }

private:
    TrovaraSymbolView *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
};

} // namespace trovara
