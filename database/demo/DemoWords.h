// The words the demo fleet is made of: Walloon and Brussels localities with
// their postal codes, bus models, operation types with their kilometre
// intervals, names, streets, articles and comments. Every text is plain
// UTF-8 that Windows-1252 can hold and fits the field it goes into.
#pragma once

namespace corvanel::demo {

// Constant word lists the demo generator draws on. Position matters in three of them: the
// generator numbers localities, bus models and operation types from 1 in array order and stores
// those numbers as references in other tables, so inserting or reordering entries changes which
// rows point where. Owner and supplier names are put together from kinds, surnames and company
// forms, and articles cycle through the article kinds, each with a brand. The remaining arrays are
// lists of texts for visits, breakdowns, operations, orders and analyses.
struct Locality {
    const char* code;  // four digits
    // Stored as CP_LOC next to the code in CP_NUM.
    const char* name;
};

// Owners and suppliers get a random entry; its CP_ID is the position plus one.
inline constexpr Locality kLocalities[] = {
    {"1000", "Bruxelles"},
    {"1050", "Ixelles"},
    {"1060", "Saint-Gilles"},
    {"1070", "Anderlecht"},
    {"1170", "Watermael-Boitsfort"},
    {"1200", "Woluwe-Saint-Lambert"},
    {"1300", "Wavre"},
    {"1330", "Rixensart"},
    {"1340", "Ottignies"},
    {"1348", "Louvain-la-Neuve"},
    {"1370", "Jodoigne"},
    {"1400", "Nivelles"},
    {"1410", "Waterloo"},
    {"1420", "Braine-l'Alleud"},
    {"1480", "Tubize"},
    {"4000", "Liège"},
    {"4020", "Jupille-sur-Meuse"},
    {"4030", "Grivegnée"},
    {"4031", "Angleur"},
    {"4100", "Seraing"},
    {"4130", "Esneux"},
    {"4140", "Sprimont"},
    {"4280", "Hannut"},
    {"4300", "Waremme"},
    {"4400", "Flémalle"},
    {"4460", "Grâce-Hollogne"},
    {"4500", "Huy"},
    {"4540", "Amay"},
    {"4600", "Visé"},
    {"4620", "Fléron"},
    {"4800", "Verviers"},
    {"4820", "Dison"},
    {"4900", "Spa"},
    {"4960", "Malmedy"},
    {"4970", "Stavelot"},
    {"5000", "Namur"},
    {"5030", "Gembloux"},
    {"5100", "Jambes"},
    {"5300", "Andenne"},
    {"5500", "Dinant"},
    {"5580", "Rochefort"},
    {"5590", "Ciney"},
    {"5640", "Mettet"},
    {"5660", "Couvin"},
    {"6000", "Charleroi"},
    {"6040", "Jumet"},
    {"6200", "Châtelet"},
    {"6220", "Fleurus"},
    {"6460", "Chimay"},
    {"6530", "Thuin"},
    {"6600", "Bastogne"},
    {"6660", "Houffalize"},
    {"6700", "Arlon"},
    {"6720", "Habay-la-Neuve"},
    {"6800", "Libramont-Chevigny"},
    {"6840", "Neufchâteau"},
    {"6870", "Saint-Hubert"},
    {"6900", "Marche-en-Famenne"},
    {"6940", "Durbuy"},
    {"6997", "Érezée"},
    {"7000", "Mons"},
    {"7060", "Soignies"},
    {"7100", "La Louvière"},
    {"7130", "Binche"},
    {"7180", "Seneffe"},
    {"7190", "Écaussinnes"},
    {"7500", "Tournai"},
    {"7700", "Mouscron"},
    {"7800", "Ath"},
    {"7850", "Enghien"},
};

struct BusModel {
    // Stored as TYBU_MOD.
    const char* name;
    // It is printed with %s into a 24-character chassis buffer, after which come two letters and
    // ten digits, so 3 + 2 + 10 characters plus the terminator fit.
    const char* chassisPrefix;  // three characters
};

// buses() draws an index into this array for each bus and stores it plus one as BUS_TYBUID; models
// of one maker share a chassis prefix.
inline constexpr BusModel kBusModels[] = {
    {"Van Hool A330", "YE2"},
    {"Van Hool newA360", "YE2"},
    {"Van Hool Exqui.City 18", "YE2"},
    {"Mercedes-Benz Citaro O530", "WEB"},
    {"Mercedes-Benz Citaro G articulé", "WEB"},
    {"Irisbus Citelis 12", "VNE"},
    {"Iveco Crossway LE", "ZCF"},
    {"Heuliez GX 337 hybride", "VF9"},
    {"Volvo 7900 Hybride", "YV3"},
    {"MAN Lion's City 12", "WMA"},
    {"Solaris Urbino 12", "SUU"},
    {"Scania Citywide LF", "YS2"},
    {"Setra S 415 UL", "WKK"},
    {"VDL Citea SLF-120", "XMC"},
};

struct OperationType {
    // Stored as TYOP_LIB.
    const char* label;
    // Also stored as TYOP_KIL and used in buses() as the widest gap between a bus's reading and
    // when the operation was last done.
    int kilometres;  // interval
    // A type that is not core joins a model's checklist only when checklists() draws chance(0.6)
    // for that model.
    bool core;       // in every model's checklist
};

// Forty operation types; the first is the engine oil change.
inline constexpr OperationType kOperationTypes[] = {
    {"Vidange moteur", 15000, true},
    {"Remplacement filtre à huile", 15000, true},
    {"Remplacement filtre à gasoil", 30000, true},
    {"Remplacement filtre à air", 45000, true},
    {"Graissage général", 10000, true},
    {"Contrôle des freins", 20000, true},
    {"Remplacement plaquettes de frein avant", 60000, false},
    {"Remplacement plaquettes de frein arrière", 60000, false},
    {"Remplacement disques de frein", 180000, false},
    {"Contrôle circuit d'air comprimé", 30000, false},
    {"Remplacement cartouche dessiccateur", 90000, false},
    {"Contrôle des pneumatiques", 10000, true},
    {"Permutation des pneus", 40000, false},
    {"Géométrie et parallélisme", 60000, false},
    {"Contrôle de l'éclairage et de la signalisation", 10000, true},
    {"Contrôle des portes et sécurités", 20000, true},
    {"Vidange boîte de vitesses", 120000, false},
    {"Vidange pont arrière", 120000, false},
    {"Contrôle du liquide de refroidissement", 15000, true},
    {"Remplacement du liquide de refroidissement", 200000, false},
    {"Remplacement courroie d'accessoires", 100000, false},
    {"Contrôle des batteries", 20000, false},
    {"Remplacement des batteries", 250000, false},
    {"Contrôle de la climatisation", 30000, false},
    {"Recharge de la climatisation", 90000, false},
    {"Remplacement filtre d'habitacle", 30000, false},
    {"Contrôle suspension pneumatique", 40000, false},
    {"Remplacement des amortisseurs", 200000, false},
    {"Contrôle de la direction", 40000, false},
    {"Contrôle du ralentisseur", 60000, false},
    {"Nettoyage du filtre à particules", 150000, false},
    {"Remplacement filtre AdBlue", 90000, false},
    {"Contrôle de l'échappement", 50000, false},
    {"Remplacement des essuie-glaces", 30000, false},
    {"Contrôle des extincteurs", 50000, false},
    {"Contrôle du chauffage et du désembuage", 30000, false},
    {"Réglage des soupapes", 120000, false},
    {"Remplacement de l'embrayage", 300000, false},
    {"Contrôle du tachygraphe", 100000, false},
    {"Révision générale du moteur", 600000, false},
};

// Shared by owner names, supplier names and supplier contacts.
inline constexpr const char* kSurnames[] = {
    "Léonard",  "Dubois",    "Lambert",  "Mélotte", "Hénin",     "Gérard",  "François",
    "Lemaître", "Delvaux",   "Beaufays", "Thiry",   "Pâques",    "Noël",    "Collignon",
    "Dethier",  "Renard",    "Lejeune",  "Wéry",    "Crémer",    "Lhoëst",  "Goffin",
    "Bodart",   "Jacquemin", "Hérion",   "Dumont",  "Stévenart", "Massart", "Bréda",
};

// Only the first half of a supplier's contact name.
inline constexpr const char* kFirstNames[] = {
    "Jean-Luc", "Sébastien", "Hélène",   "Françoise", "Jérôme",   "Cédric",  "Anne-Sophie",
    "Benoît",   "Géraldine", "Frédéric", "Véronique", "Stéphane", "Noémie",  "Raphaël",
    "Zoé",      "Thérèse",   "Loïc",     "Maëlle",    "Joël",     "Aurélie", "André",
};

// The first word of an owner's name: "Autocars", "Dubois" and " SA" give "Autocars Dubois SA".
inline constexpr const char* kOwnerKinds[] = {
    "Autocars", "Voyages", "Transports", "Cars", "Autobus", "Navettes",
};

// Appended straight after the surname, so each form brings its own leading space.
inline constexpr const char* kCompanyForms[] = {
    "", " SRL", " SA", " & Fils", " Frères", " SPRL",
};

// The first words of a supplier's name, e.g. "Pneus Thiry SRL".
inline constexpr const char* kSupplierKinds[] = {
    "Garage",      "Pièces Poids Lourds", "Pneus",       "Diesel Service",
    "Carrosserie", "Hydraulique",         "Lubrifiants", "Électricité Auto",
};

// Owners and suppliers draw a street here and a house number from houseNumber().
inline constexpr const char* kStreets[] = {
    "Rue de l'Église",
    "Rue Saint-Léonard",
    "Avenue des Châtaigniers",
    "Chaussée de Bruxelles",
    "Boulevard d'Avroy",
    "Rue du Pont",
    "Place du Marché",
    "Quai de la Goffe",
    "Rue des Écoles",
    "Rue de la Gare",
    "Route de Marche",
    "Chaussée de Louvain",
    "Rue Haute",
    "Avenue Reine Astrid",
    "Rue des Prés",
    "Rue Fond des Tawes",
    "Rue Général Leman",
    "Allée des Érables",
    "Rue Émile Vandervelde",
    "Rue du Château d'Eau",
    "Zoning industriel des Hauts-Sarts",
};

struct ArticleKind {
    // Used as ART_LIB and as the start of ART_DES, which adds the brand: "Filtre à huile Bosch".
    const char* label;
    // articles() scales it by a factor from 0.8 to 1.2, so 24.5 gives a price from 19.60 to 29.40.
    double price;     // typical unit price in euros
    bool fractional;  // ordered in litres or metres, not pieces
};

// Article i takes entry (i - 1) modulo the number of kinds, so every kind is used before any
// repeats.
inline constexpr ArticleKind kArticleKinds[] = {
    {"Filtre à huile", 24.5, false},
    {"Filtre à air", 68.0, false},
    {"Filtre à gasoil", 31.9, false},
    {"Plaquettes de frein avant", 142.0, false},
    {"Plaquettes de frein arrière", 128.0, false},
    {"Disque de frein", 215.0, false},
    {"Huile moteur 10W40", 4.85, true},
    {"Liquide de refroidissement", 3.2, true},
    {"Courroie d'accessoires", 56.0, false},
    {"Batterie 12 V 225 Ah", 289.0, false},
    {"Pneu 275/70 R22.5", 412.0, false},
    {"Balai d'essuie-glace 1000 mm", 27.4, false},
    {"Ampoule H7 24 V", 6.9, false},
    {"Amortisseur avant", 187.0, false},
    {"Soufflet de suspension", 165.0, false},
    {"Cartouche dessiccateur", 74.0, false},
    {"Filtre d'habitacle", 38.5, false},
    {"Kit d'embrayage", 1240.0, false},
    {"Graisse au lithium", 9.8, false},
    {"Feu arrière à LED", 96.0, false},
    {"Rétroviseur extérieur", 231.0, false},
    {"Vérin de porte", 310.0, false},
    {"Capteur ABS", 61.0, false},
    {"Filtre AdBlue", 45.0, false},
    {"Joint de culasse", 118.0, false},
    {"Pompe à eau", 276.0, false},
    {"Thermostat", 42.0, false},
    {"Durite de radiateur", 18.6, true},
    {"Extincteur 6 kg", 54.0, false},
    {"Trousse de secours", 35.0, false},
};

// The first three letters, uppercased, begin the supplier's code of an article: "Michelin" gives
// "MIC-".
inline constexpr const char* kBrands[] = {
    "Bosch", "Mann",  "Knorr", "Wabco", "Michelin", "Continental",
    "Valeo", "Hella", "Mahle", "ZF",    "Febi",     "SKF",
};

// What was noticed during a visit, beyond the operations themselves.
inline constexpr const char* kVisitRemarks[] = {
    "Bruit de roulement côté droit, à surveiller.",
    "Fuite d'huile légère au carter, nettoyée.",
    "Pneus avant usés à 60 %, remplacement à prévoir.",
    "Siège chauffeur à régler, pièce commandée.",
    "Rétroviseur droit fêlé, remplacement prévu.",
    "Niveau d'AdBlue complété.",
    "Carrosserie : rayure sur la porte arrière.",
    "Véhicule prêt pour le service du lendemain.",
    "Feu stop gauche remplacé.",
    "Œillet de fixation du pare-chocs à reprendre.",
    "Le chauffeur signale un à-coup au passage de la 2e vitesse.",
    "Essai routier de 12 km effectué, rien à signaler.",
    "Nettoyage intérieur demandé par le dépôt.",
    "Pièce d'origine en rupture, montage d'un équivalent agréé.",
    "Coût des pièces : 245 € HTVA.",
};

// Texts of breakdowns on the road, apart from the visit remarks.
inline constexpr const char* kBreakdowns[] = {
    "Panne en ligne : voyant moteur allumé, bus remorqué au dépôt.",
    "Porte avant bloquée en position ouverte.",
    "Perte de pression d'air signalée par le chauffeur.",
    "Surchauffe moteur dans la montée de la Citadelle.",
    "Choc contre un potelet lors d'une manœuvre, contrôle demandé.",
};

// Short notes on one operation.
inline constexpr const char* kOperationComments[] = {
    "",
    "RAS",
    "Fait",
    "Pièce remplacée",
    "Niveau complété",
    "Usure normale",
    "À revoir à la prochaine visite",
    "Huile 10W40 : 28 litres",
    "Serrage contrôlé au couple",
    "Pièce commandée, montage prévu",
    "Défaut signalé par le chauffeur",
    "Contrôle effectué, conforme",
};

// Short comments on an order.
inline constexpr const char* kOrderComments[] = {
    "Réassort du stock",     "Commande urgente",       "Pièces pour révision",
    "Pneus hiver",           "Livraison partielle",    "Matériel d'atelier",
    "Remplacement garantie", "Commande trimestrielle", "Devis accepté",
};

// Longer remarks on an order, written as sentences.
inline constexpr const char* kOrderRemarks[] = {
    "Livraison au dépôt, quai 3, entre 7 h et 15 h.",
    "Merci de joindre le bon de livraison à la facture.",
    "Attention : pièces d'origine exigées.",
    "Prix convenus par téléphone ; confirmer par courriel.",
    "Remise de 5 % accordée sur l'ensemble de la commande.",
    "Facture en double exemplaire, s'il vous plaît.",
    "Colis volumineux : prévenir l'atelier la veille.",
};

// Normal appears three times and Bon twice among seven entries, so any draw that treats positions
// alike returns Normal three times in seven.
inline constexpr const char* kAnalysisResults[] = {
    "Normal", "Normal", "Normal", "Bon", "Bon", "Surveiller", "Anormal",
};

}  // namespace corvanel::demo
