#include "frame/error_report.h"

#include <curl/curl.h>

#include <cstdlib>

#include "frame/json_writer.h"

namespace catalog::log {

namespace {
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }
}  // namespace

ErrorReporter::ErrorReporter(std::string endpoint, std::size_t capacity)
    : endpoint_(std::move(endpoint)), capacity_(capacity) {}

ErrorReporter::~ErrorReporter() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

ErrorReporter& ErrorReporter::process() {
  // Never destroyed: the worker may still be sending while the process exits.
  static ErrorReporter* reporter = [] {
    const char* url = std::getenv("CATALOG_ERROR_REPORT_URL");
    return new ErrorReporter(url ? url : "");
  }();
  return *reporter;
}

void ErrorReporter::set_ca_bundle(std::string path) {
  std::lock_guard<std::mutex> guard(mutex_);
  ca_bundle_ = std::move(path);
}

std::string ErrorReporter::ca_bundle() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return ca_bundle_;
}

std::string ErrorReporter::build_body(const std::string& context, const std::string& message) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_string("msg", message);
  writer.field_string("context", context);
  writer.field_string("buildTime", "native");
  writer.end_object();
  return writer.take();
}

bool ErrorReporter::submit(const std::string& context, const std::string& message) {
  if (endpoint_.empty() || !enabled()) return false;
  std::string body = build_body(context, message);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(body));
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
  return true;
}

void ErrorReporter::run() {
  for (;;) {
    std::string body;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      body = std::move(queue_.front());
      queue_.pop_front();
    }
    send(body);
  }
}

void ErrorReporter::send(const std::string& body) {
  CURL* handle = curl_easy_init();
  if (!handle) return;
  const std::string ca_file = ca_bundle();
  if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(handle, CURLOPT_URL, endpoint_.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_perform(handle);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
}

}  // namespace catalog::log
