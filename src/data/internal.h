// Shared by the data service's own files.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "model/report.h"
#include "provider/provider.h"

namespace orvane::data {

// The two configurations name the same provider, host, port (defaults applied) and user.
bool SameEndpoint(const provider::ConnectionConfig& a, const provider::ConnectionConfig& b);

class Service;
// The fields of manual SQL on an SQLite connection, sampled with the parameters' defaults.
Result<std::vector<model::Field>> sqliteQueryFields(const Service& service, const std::string& id,
                                                    const std::vector<model::Parameter>& params,
                                                    const std::string& sql);

}  // namespace orvane::data
