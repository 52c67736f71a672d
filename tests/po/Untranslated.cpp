// A marked text that the English catalog does not hold: check-catalog must name it and fail.
// Never compiled; only read by the catalog check's own test.

#include <Catalog.h>

const char* kNotInCatalog = B_TRANSLATE_MARK("まだほんやくされてないですぅ");
