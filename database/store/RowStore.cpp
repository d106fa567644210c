/*
 * Searches t.fields in order for the first field whose storage name matches exactly, and throws
 * std::invalid_argument naming the cursor when none matches.
 */
#include "database/store/RowStore.h"

#include <stdexcept>

namespace corvanel {

size_t fieldPosition(const TableSchema& t, const std::string& field) {
    for (size_t k = 0; k < t.fields.size(); ++k)
        if (t.fields[k].storage.name == field) return k;
    throw std::invalid_argument(t.cursor + ": Champ '" + field + "' non trouvé");
}

}  // namespace corvanel
