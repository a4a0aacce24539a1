#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

namespace fb {

class Database;

// Registers database event names (POST_EVENT) on an attachment. Notifications
// arrive on a client-library thread and are delivered queued to this object's thread.
class EventListener : public QObject {
    Q_OBJECT
public:
    EventListener(Database& db, const QStringList& names, QObject* parent = nullptr);
    ~EventListener() override;

    void start(); // throws fb::Error
    void stop();
    bool active() const;

Q_SIGNALS:
    void posted(const QString& name, int count);

private:
    class Callback;
    void deliver(const QByteArray& newBuffer);
    void queue();

    Database& m_db;
    QStringList m_names;
    QByteArray m_buffer; // event parameter block with the last counts
    Callback* m_callback = nullptr;
    void* m_events = nullptr; // Firebird::IEvents*
    bool m_primed = false;
};

} // namespace fb
