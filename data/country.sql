-- The country table as the program makes it, for scripts that make one (sqlite3, psql).
-- Its home is engine/countrytable.h; tests/engine/tst_countrydata.cpp keeps this file alike.
CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT, Area DOUBLE PRECISION, Population DOUBLE PRECISION);
