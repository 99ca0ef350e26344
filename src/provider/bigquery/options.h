// BigQuery connection settings and the check of service-account credentials.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider::bigquery {

// The trimmed option projectId, else the trimmed Database.
std::string ProjectID(const ConnectionConfig& config);
std::string CredentialsFile(const ConnectionConfig& config);
std::string Location(const ConnectionConfig& config);
std::string DefaultDataset(const ConnectionConfig& config);

// The quick shape test: "{" first, "private_key", and "client_email" or "type" somewhere.
bool looksLikeServiceAccountJSON(std::string_view text);
// Fails with "service account JSON credentials are required" unless the text is a JSON object
// with non-blank texts private_key (holding "PRIVATE KEY") and client_email. No network.
Status ValidateServiceAccountJSON(std::string_view text);

}  // namespace orvane::provider::bigquery
