/*
 * Keeps an event request queued at the server and turns the counts that come back into posted()
 * signals. start() builds a parameter block and queues it with a Callback; the client library
 * calls that object on its own thread, where the buffer is copied and deliver() is posted to the
 * listener's thread. deliver() compares the new counts with m_buffer, stores them and queues
 * again, since one request yields one notification. stop() detaches the callback before it gives
 * up the request.
 */
#include "events.h"

#include "api_p.h"
#include "codec.h"
#include "database.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>

using namespace Firebird;

namespace fb {

// Reference counted because the client library may hold it longer than the listener does: detach()
// cuts the link, and the object lives on until the last release().
class EventListener::Callback : public IEventCallbackImpl<EventListener::Callback, CheckStatusWrapper> {
public:
    explicit Callback(EventListener* owner) : m_owner(owner) {}

    void addRef() override { ++m_refs; }
    int release() override {
        if (--m_refs == 0) {
            delete this;
            return 0;
        }
        return 1;
    }

    void eventCallbackFunction(unsigned length, const unsigned char* events) override {
        // Copied because the queued call runs after this function has returned, when the library's
        // buffer need no longer be valid.
        QByteArray buf(reinterpret_cast<const char*>(events), qsizetype(length));
        // The lock also covers the posting below, so once detach() has returned no further call
        // can be queued to the owner.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_owner)
            return;
        EventListener* owner = m_owner;
        QMetaObject::invokeMethod(owner, [owner, buf] { owner->deliver(buf); }, Qt::QueuedConnection);
    }

    void detach() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = nullptr;
    }

private:
    std::atomic<int> m_refs{1};
    std::mutex m_mutex;
    EventListener* m_owner;
};

namespace {

// Event parameter block: version, then per name its length, the name and a 4-byte count.
QByteArray buildBlock(const QStringList& names) {
    // For the single name "AB" the block is 1, 2, 'A', 'B', 0, 0, 0, 0.
    QByteArray b;
    b.append(char(1));
    for (const QString& n : names) {
        const QByteArray bytes = toCp1252(n);
        b.append(char(bytes.size()));
        b.append(bytes);
        b.append(4, '\0');
    }
    return b;
}

quint32 countAt(const QByteArray& b, int pos) {
    // Least significant byte first: 2, 1, 0, 0 reads as 258.
    return quint32(quint8(b[pos])) | quint32(quint8(b[pos + 1])) << 8 | quint32(quint8(b[pos + 2])) << 16 |
           quint32(quint8(b[pos + 3])) << 24;
}

} // namespace

EventListener::EventListener(Database& db, const QStringList& names, QObject* parent)
    : QObject(parent), m_db(db), m_names(names) {}

EventListener::~EventListener() { stop(); }

bool EventListener::active() const { return m_events != nullptr; }

void EventListener::start() {
    if (m_events)
        return;
    m_buffer = buildBlock(m_names);
    m_primed = false;
    m_callback = new Callback(this);
    try {
        queue();
    } catch (...) {
        m_callback->detach();
        m_callback->release();
        m_callback = nullptr;
        throw;
    }
}

void EventListener::queue() {
    detail::Status st;
    IEvents* ev = m_db.attachment()->queEvents(&st, m_callback, unsigned(m_buffer.size()),
                                               reinterpret_cast<const unsigned char*>(m_buffer.constData()));
    if (st.failed()) {
        Error e = st.toError();
        m_db.noteError(e);
        throw e;
    }
    m_events = ev;
}

void EventListener::stop() {
    if (m_callback)
        m_callback->detach();
    if (m_events) {
        IEvents* ev = static_cast<IEvents*>(m_events);
        detail::Status st;
        // A successful cancel() consumes the interface, so release() is left for a failed cancel
        // or a lost connection.
        if (m_db.connected())
            ev->cancel(&st);
        if (!m_db.connected() || st.failed())
            ev->release();
        m_events = nullptr;
    }
    if (m_callback) {
        m_callback->release();
        m_callback = nullptr;
    }
}

void EventListener::deliver(const QByteArray& newBuffer) {
    if (!m_events)
        return;
    // the callback's interface is spent once it fired
    static_cast<IEvents*>(m_events)->release();
    m_events = nullptr;
    if (newBuffer.size() == m_buffer.size()) {
        int pos = 1;
        for (const QString& name : std::as_const(m_names)) {
            // Steps over the length byte and the name to the count: for "AB" from 1 to 4. The += 4
            // below then reaches the next name.
            pos += 1 + int(toCp1252(name).size());
            const quint32 before = countAt(m_buffer, pos);
            const quint32 after = countAt(newBuffer, pos);
            // the first notification only reports the current counts
            if (m_primed && after > before)
                Q_EMIT posted(name, int(after - before));
            pos += 4;
        }
        m_buffer = newBuffer;
    }
    m_primed = true;
    try {
        queue();
    } catch (const Error&) {
        // the attachment is gone; events stop until start() is called again
    }
}

} // namespace fb
