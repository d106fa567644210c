#include "database/ChangeWatch.h"

#include "database/Udata.h"
#include "database/pg/ServerSchema.h"

namespace pg {

namespace {

// How long a refresh waits for an edit or a change to end before looking
// again, and how often a connection lost while idle is tried again.
constexpr int kLaterMs = 250;
constexpr int kReconnectMs = 3000;

}  // namespace

ChangeWatch::ChangeWatch(Connection& c, ServerTables& store, corvanel::Tdata& data)
    : c_(c), store_(store), data_(data) {
    live_ = ensureChangeNotices(c_);
    c_.listen(kChangeChannel);
    reconnections_ = c_.reconnections();
    later_.setSingleShot(true);
    later_.setInterval(kLaterMs);
    QObject::connect(&later_, &QTimer::timeout, &context_, [this] { process(); });
    reconnect_.setInterval(kReconnectMs);
    QObject::connect(&reconnect_, &QTimer::timeout, &context_, [this] { tryReconnect(); });
    // Notifications that came with a statement's answer never reach the
    // socket; a reconnection is heard of the same way.
    // A loss met by any statement closes the socket watched: it is let go
    // at once (a closed socket is no longer watchable), and the connection
    // is tried again while the program is idle.
    c_.setActivityHook([this] {
        if (!c_.ok()) {
            dropSocket();
            reconnect_.start();
        }
        schedule();
    });
    watchSocket();
}

ChangeWatch::~ChangeWatch() {
    c_.setActivityHook({});
}

void ChangeWatch::dropSocket() {
    if (!socket_) return;
    // Possibly from within the notifier's own signal: deleted once back
    // in the event loop.
    socket_->setEnabled(false);
    socket_.release()->deleteLater();
}

void ChangeWatch::watchSocket() {
    dropSocket();
    const int fd = c_.socket();
    if (fd < 0) return;
    socket_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(socket_.get(), &QSocketNotifier::activated, &context_, [this] { process(); });
}

void ChangeWatch::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, &context_, [this] {
        scheduled_ = false;
        process();
    });
}

void ChangeWatch::tryReconnect() {
    if (c_.ok()) {
        reconnect_.stop();
        return;
    }
    if (store_.inChange()) return;
    try {
        c_.rollback();   // a transaction lost with the connection is over
        c_.reconnect();  // its hook schedules the refresh of every cursor
        reconnect_.stop();
    } catch (const Error&) {
        // Still away: tried again later, or by the next action.
    }
}

void ChangeWatch::process() {
    // A new session: its socket to watch, and every cursor to read again.
    if (c_.reconnections() != reconnections_) {
        reconnections_ = c_.reconnections();
        reconnect_.stop();
        watchSocket();
        for (corvanel::TTable* t : data_.tables()) pending_.insert(tableName(t->schema()));
    }
    if (socket_) {
        try {
            const int self = c_.backendPid();
            for (const Notification& n : c_.notifications())
                if (n.channel == kChangeChannel && n.pid != self) pending_.insert(n.payload);
        } catch (const Error&) {
            // The connection is lost: a socket closed for good is not
            // watched (it would be "readable" for ever).
            dropSocket();
            reconnect_.start();
        }
    }
    if (pending_.empty()) return;
    if (!c_.ok()) {
        reconnect_.start();
        return;
    }
    if (store_.inChange()) {
        later_.start();
        return;
    }

    std::vector<std::string> refreshed;
    for (corvanel::TTable* t : data_.tables()) {
        const std::string name = tableName(t->schema());
        const auto it = pending_.find(name);
        if (it == pending_.end()) continue;
        try {
            if (!t->refresh()) continue;  // being typed: later
        } catch (const std::exception&) {
            // The server refused or went away: the cursor shows what it
            // showed; tried again later (or after the reconnection).
            continue;
        }
        pending_.erase(it);
        if (t->active()) refreshed.push_back(name);
    }
    // The lookups of every other cursor read the tables just refreshed.
    if (!refreshed.empty())
        for (corvanel::TTable* t : data_.tables()) {
            if (!t->active() || t->isEditing()) continue;
            try {
                t->refreshLookupFields();
            } catch (const std::exception&) {
                // A lookup that cannot be read keeps its value.
            }
        }
    // Names of tables no cursor shows are dropped; the rest waits.
    for (auto it = pending_.begin(); it != pending_.end();) {
        bool known = false;
        for (corvanel::TTable* t : data_.tables()) known = known || tableName(t->schema()) == *it;
        it = known ? std::next(it) : pending_.erase(it);
    }
    if (!c_.ok())
        reconnect_.start();
    else if (!pending_.empty())
        later_.start();
    if (!refreshed.empty() && onRefreshed) onRefreshed(refreshed);
}

}  // namespace pg
