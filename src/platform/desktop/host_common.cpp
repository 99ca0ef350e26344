/*
 * Turns page messages into parsed calls and their results into script text, and runs event
 * handlers on counted worker threads. Dispatch and Started copy the handlers under the lock of
 * EventHandlers and give the copies to Workers::Go once it is released. Go counts a worker before
 * its thread exists, so a Wait that follows can't miss it.
 */
#include "platform/desktop/host_common.h"

#include <malloc.h>

#include <charconv>
#include <thread>

#include "base/json.h"

namespace orvane::platform::desktop {

void LimitAllocatorPools() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void ReturnFreedMemory(size_t requestBytes) {
  if (requestBytes >= (1u << 20)) malloc_trim(0);
}

PageMessage ReadPageMessage(std::string_view text) {
  PageMessage out;
  if (text.size() > kRequestLimit) {
    out.tooLarge = true;
    // In {"kind":"call","seq":900 the key starts at offset 15, well inside these 64 bytes. Without
    // the key or digits after it, seq stays 0.
    std::string_view head = text.substr(0, 64);
    size_t at = head.find("\"seq\":");
    if (at != std::string_view::npos) {
      head.remove_prefix(at + 6);
      std::from_chars(head.data(), head.data() + head.size(), out.seq);
    }
    return out;
  }
  out.msg = nlohmann::json::parse(text, nullptr, false);
  if (out.msg.is_discarded()) out.msg = nullptr;
  return out;
}

std::string AnswerScript(int64_t seq, const Result<std::string>& out) {
  std::string script = "window.orvane._answer(" + std::to_string(seq) + ",";
  if (out) {
    // The result goes in unquoted, so it must already be JSON text; the error message is plain
    // text and gets quoted.
    script += "true," + *out + ");";
  } else {
    script += "false,";
    json::AppendQuoted(script, out.error().message());
    script += ");";
  }
  return script;
}

void Workers::Go(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_++;
  }
  std::thread([this, work = std::move(work)] {
    work();
    // Notifying under the lock keeps Wait from returning, and its caller from destroying done_,
    // before notify_all is through.
    std::lock_guard<std::mutex> lock(mu_);
    if (--running_ == 0) done_.notify_all();
  }).detach();
}

void Workers::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return running_ == 0; });
}

void EventHandlers::On(std::string event, EventHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_.emplace(std::move(event), std::move(handler));
}

void EventHandlers::OnStarted(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  started_.push_back(std::move(handler));
}

void EventHandlers::Dispatch(Workers& workers, std::string_view event, std::string payloadJSON) {
  std::vector<EventHandler> matched;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto [lo, hi] = handlers_.equal_range(event);
    for (auto it = lo; it != hi; ++it) matched.push_back(it->second);
  }
  for (auto& h : matched) {
    workers.Go([h = std::move(h), payloadJSON] { h(payloadJSON); });
  }
}

void EventHandlers::Started(Workers& workers) {
  std::vector<std::function<void()>> started;
  {
    std::lock_guard<std::mutex> lock(mu_);
    started = started_;
  }
  for (auto& h : started) workers.Go(std::move(h));
}

std::string EventMessage(std::string_view event, std::string_view payloadJSON) {
  std::string out = "{\"event\":";
  json::AppendQuoted(out, event);
  out += ",\"data\":";
  // An empty payload becomes null, since "data": with nothing after it would not be JSON.
  out += payloadJSON.empty() ? std::string_view("null") : payloadJSON;
  out += "}";
  return out;
}

}  // namespace orvane::platform::desktop
