// The one exception type of the data module.
//
// Its message is French and is shown to the user as it stands (by the error
// box, or replaced by a window's own message box). Messages about a table
// cursor begin with the cursor's name, a colon and a blank ("Tkm: ...");
// refusals of typed text, the deletion guards' messages and the refusals of
// a write another user's change stands in the way of carry no prefix.
#pragma once

#include <QString>
#include <stdexcept>

namespace corvanel {

class DataError : public std::runtime_error {
  public:
    explicit DataError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// What a handler throws when the user chose, in a box, not to go on (a
// doubtful value to be corrected): the operation stops, nothing is written,
// and nothing more is shown; the guard passes over it in silence.
class Cancelled : public DataError {
  public:
    Cancelled() : DataError(QStringLiteral("Opération abandonnée")) {}
};

}  // namespace corvanel
