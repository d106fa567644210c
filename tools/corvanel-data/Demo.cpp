// corvanel-data demo DIR --buses N --years Y [--seed S]: DIR/data with a
// deterministic demo fleet.
#include <chrono>
#include <iostream>
#include <optional>

#include "database/catalogue/Schema.h"
#include "database/demo/DemoFleet.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

int runDemo(const Args& args) {
    std::optional<std::string> dir;
    std::optional<int> buses, years;
    std::optional<uint64_t> seed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Anything not starting with "--" is the directory, and only one is allowed; an argument
        // with a single dash, such as "-x", is therefore taken as a directory.
        if (a.rfind("--", 0) != 0) {
            if (dir) return usageError("un seul dossier attendu, pas " + a);
            dir = a;
            continue;
        }
        std::string name, value;
        // readOption splits the argument into an option name and its value; a missing value is a
        // usage error.
        if (!readOption(args, i, name, value)) return usageError("valeur manquante après " + a);
        if (name == "--buses") {
            if (buses) return usageError("--buses donné deux fois");
            // Each option may be given once. parseNumber yields nothing for text that is not a
            // number of that type, and the text is then quoted in the error.
            buses = parseNumber<int>(value);
            if (!buses) return usageError("nombre de bus invalide : " + value);
        } else if (name == "--years") {
            if (years) return usageError("--years donné deux fois");
            years = parseNumber<int>(value);
            if (!years) return usageError("nombre d'années invalide : " + value);
        } else if (name == "--seed") {
            if (seed) return usageError("--seed donné deux fois");
            seed = parseNumber<uint64_t>(value);
            if (!seed) return usageError("graine invalide : " + value);
        } else {
            return usageError("option inconnue " + name);
        }
    }
    if (!dir) return usageError("dossier manquant");
    if (!buses) return usageError("--buses manquant");
    if (!years) return usageError("--years manquant");

    DemoOptions options;
    options.buses = *buses;
    options.years = *years;
    // The seed defaults to 1 when --seed is absent.
    options.seed = seed.value_or(1);
    // The ranges are checked before makeDataDir touches the disk; createDemo checks them again.
    if (std::string why = checkDemoOptions(options); !why.empty()) return usageError(why);

    // The time measured covers the whole of makeDataDir, index building included.
    const auto start = std::chrono::steady_clock::now();
    DemoSummary summary;
    int rc = makeDataDir(*dir, [&](const std::string& scratch) {
        summary = createDemo(dbase::Env::posix(), scratch, options);
    });
    if (rc != kOk) return rc;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Flotte de démonstration créée dans " << *dir << "/" << kDataDir << " ("
              << options.buses << " bus, " << options.years << " an(s), graine " << options.seed
              << ", " << static_cast<int>(seconds * 1000) << " ms) :\n";
    // Prints one line per catalogue table with the number of rows written, in catalogue order.
    for (const auto& [file, rows] : summary) std::cout << "  " << file << " : " << rows << "\n";
    return kOk;
}

}  // namespace corvanel::tool
