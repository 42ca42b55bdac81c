namespace vorlen::lib {
// Library version string, reported by the version query.
extern const char kVersion[] = "0.1.0";
}  // namespace vorlen::lib
