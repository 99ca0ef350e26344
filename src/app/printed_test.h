// For the App's tests that print reports and read what they print.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/error.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jasper/runtime.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::app::printed {

// Whether the report runtime is built; in CI its absence is a failure, elsewhere a skip.
inline bool RuntimeReady() {
  auto runtime = jasper::FindRuntime();
  if (runtime) return true;
  if (platform::sqldb::testenv::InCI()) {
    ADD_FAILURE() << "report runtime missing: " << runtime.error().message();
  }
  return false;
}

// The text a PDF file prints, with every run of white space one blank.
inline std::string PdfFileText(const std::string& path) {
  auto text =
      process::Run(process::Command{.path = "pdftotext", .args = {"-raw", path, "-"}});
  EXPECT_TRUE(text && text->Success());
  return strings::Join(strings::Fields(text ? text->out : ""), " ");
}

// The same of a PDF's bytes.
inline std::string PrintedText(const std::string& pdf) {
  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "out.pdf", pdf);
  return PdfFileText(dir / "out.pdf");
}

// TZ for the life of the object: the runners started meanwhile read and print in that zone.
struct ZoneGuard {
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;
  std::optional<std::string> saved;
};

// Runs each statement of a script separated by ";".
inline Status Exec(const platform::sqldb::Params& params, const std::string& driver,
                   const std::string& sql) {
  namespace sq = platform::sqldb;
  ORVANE_ASSIGN(auto db, sq::DB::Open(driver, params));
  for (const std::string& statement : strings::Split(sql, ";")) {
    if (strings::TrimSpace(statement).empty()) continue;
    ORVANE_TRY(db->Exec(sq::Context::Background().WithTimeout(std::chrono::seconds(30)),
                        statement));
  }
  return Ok();
}

}  // namespace orvane::app::printed
