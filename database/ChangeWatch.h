// Keeps a data module over a PostgreSQL database showing what the other
// users of the database store, as they store it.
//
// What is refreshed, and when:
// - Every table tells its stored changes on a channel (ServerSchema.h:
//   kChangeChannel, the table's name as payload); the watcher listens on it
//   and watches the connection's socket from the event loop. A change
//   stored through this connection (the same server process) is not
//   refreshed again: the cursor that wrote it already shows it.
// - A table named by a notification has its cursor refreshed at the event
//   loop's next turn (TTable::refresh: the current row kept, or its
//   neighbour when another user deleted it). Grids and bound controls
//   repaint on the cursor's usual events.
// - A cursor being edited or filled (Edit, Insert) keeps what is being
//   typed: it is refreshed once the post or the cancel has brought it back
//   to Browse (looked at every quarter of a second meanwhile).
// - Nothing is read while a change of this program is open (beginChange …
//   commitChange): the server sends notifications only between
//   transactions, and a refresh in the middle of a change would show it
//   half made. The refresh waits for the change to end.
// - After the connection was made again (by the next action after a loss,
//   or by the watcher, which tries every few seconds while the program is
//   idle), every open cursor is refreshed: what others stored meanwhile
//   was told to no one.
// - After each round of refreshes, onRefreshed hears the names of the
//   tables refreshed (the main window computes its overview again).
//
// QtCore only; the watcher lives in the thread of the event loop that runs
// the data module.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/pg/Connection.h"
#include "database/pg/ServerTables.h"

namespace corvanel {
class Tdata;
}

namespace pg {

class ChangeWatch {
  public:
    // Listens on c for the changes of the tables data's cursors show.
    // Creates the tables' triggers when the database was exported without
    // them and the user may create them (see ensureChangeNotices); without
    // them live() is false and nothing is refreshed by others' changes.
    // Throws Error when the connection fails.
    // Before: c, store (over c) and data (over store) outlive the watcher.
    ChangeWatch(Connection& c, ServerTables& store, corvanel::Tdata& data);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Whether the database tells its changes to this program.
    bool live() const { return live_; }

    // After a round of refreshes: the names of the tables refreshed
    // ("t_bus"), in the data module's order.
    std::function<void(const std::vector<std::string>& tables)> onRefreshed;

  private:
    // Reads what arrived and refreshes what it names (see above).
    void process();
    void schedule();
    void watchSocket();
    // Stops watching the socket (closed by a loss, or replaced).
    void dropSocket();
    void tryReconnect();

    Connection& c_;
    ServerTables& store_;
    corvanel::Tdata& data_;
    bool live_ = false;
    QObject context_;  // the owner of the watcher's queued calls
    std::unique_ptr<QSocketNotifier> socket_;
    QTimer later_;      // a cursor being edited, a change open
    QTimer reconnect_;  // the connection lost while idle
    bool scheduled_ = false;
    unsigned reconnections_ = 0;
    std::set<std::string> pending_;  // tables to refresh
};

}  // namespace pg
