/*
 * Turns sync operations into requests: a method fills a wire record, sends it through the API
 * client and decodes the answer or passes the error on. Most JSON posts run through PostJSON, or
 * through PostDiscarding when the answer is not needed, while the two streaming diffs leave
 * decoding to the caller. UploadBinary chooses by size between one multipart request and a chain
 * of presign, storage PUT and finalize. That chain must keep its order, because presigning yields
 * both the address for the PUT and the upload id that finalize sends.
 */
#include "sync/client.h"

#include <thread>

#include "base/hex.h"
#include "base/json_text.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::sync {

namespace {

// A failed storage answer may be a long page, so only its first 4096 bytes are considered and the
// error message quotes them cut down to kStorageErrorLimit.
constexpr std::size_t kStorageBodyLimit = 4096;
constexpr std::size_t kStorageErrorLimit = 300;
constexpr double kPresignReserve = 0.05;
// Used to state presignThreshold in an error message: 4194304 / 1048576 gives 4.
constexpr int64_t kBytesPerMB = 1024 * 1024;

bool Releases(LockRelease release) { return release == LockRelease::kRelease; }

std::string Kind(std::string_view method, std::string_view path) {
  return fmt::format("{} {}", method, path);
}

// Credits the bytes an attempt sends to `track`, starting the file's progress afresh.
void TrackAttempt(httpx::Request& request, TransferTracker* track) {
  // A null tracker means nobody follows the progress, and the request is left without a callback.
  if (track == nullptr) return;
  // A retry sends the body again from its first byte. Without the restart, the bytes of the failed
  // attempt would be counted on top of those of the new one.
  track->restart();
  request.on_upload_progress = countingReader(track);
}

// Names and file names inside a form part's header are quoted strings.
std::string EscapeQuotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The backslash needs escaping as well as the quote, or a name ending in a backslash would
    // swallow the closing quote. For example, a"b becomes a\"b.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A multipart/form-data body with a fresh random boundary.
class MultipartForm {
 public:
  // `content_bytes`: about how much the parts hold (names, values, the file), so that the body
  // is allocated once rather than copied as it grows, a file of megabytes with it.
  explicit MultipartForm(size_t content_bytes) : boundary_(HexEncode(platform::SecureRandomBytes(30))) {
    // The estimate affects speed only: if the parts turn out larger, the string grows as usual.
    body_.reserve(content_bytes + kOverhead);
  }

  // The value goes in unescaped and without a length, since the boundary alone marks where it
  // ends. The empty line after the header separates the two and must stay.
  void AddField(std::string_view name, std::string_view value) {
    body_ += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n", boundary_,
                         EscapeQuotes(name));
    body_ += value;
    body_ += "\r\n";
  }

  // The data is appended byte for byte, zero bytes included, so any binary content can be carried.
  void AddFile(std::string_view name, std::string_view filename, std::string_view data) {
    body_ += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n",
        boundary_, EscapeQuotes(name), EscapeQuotes(filename));
    body_ += data;
    body_ += "\r\n";
  }

  std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

  // Callable only on an rvalue because it moves the body out and leaves the form spent. The
  // closing boundary differs from the others by its two trailing dashes, which tell the receiver
  // that no part follows.
  std::string Finish() && {
    body_ += fmt::format("--{}--\r\n", boundary_);
    return std::move(body_);
  }

 private:
  // The headers and boundaries of the parts of an upload form, beyond their names and values.
  static constexpr size_t kOverhead = 4096;
  // 30 random bytes in hex give 60 characters, within the 70 that MIME allows. The content type
  // and the body must use the same value, and its randomness is what keeps it from turning up
  // inside a file.
  std::string boundary_;
  std::string body_;
};

const httpx::HttpClient& DefaultStorageHttp() {
  // Built on first use, which C++ makes thread-safe, and then shared by all clients whose
  // StorageHTTP is empty.
  static const httpx::HttpClient client(kStoragePutTimeout);
  return client;
}

// Sends a JSON request through the API client and decodes the 200 answer into a record.
template <class Response>
Result<Response> CallJSON(const httpx::Client& http, std::string_view method, std::string_view path,
                          const Json* payload) {
  Json out;
  // A failed call returns here, so the decoding below sees only successful answers. The GET
  // callers pass a null payload.
  VQ_TRY(http.JSON(method, path, payload, &out));
  auto decoded = DecodeJson<Response>(out);
  // The message names the method and the path, so for Check it includes the query string.
  if (!decoded.ok()) return Error::Wrap(decoded.error(), fmt::format("{}: bad response", Kind(method, path)));
  return decoded;
}

// The 200 answer of a POST to `path`, read from its text into a record.
template <class Response>
Result<Response> DecodeAnswer(std::string_view answer, std::string_view path) {
  auto decoded = DecodeJsonText<Response>(answer);
  if (!decoded.ok()) return Error::Wrap(decoded.error(), fmt::format("{}: bad response", Kind("POST", path)));
  return decoded;
}

// Posts the record and decodes the 200 answer, going straight between records and text both
// ways (no document in between: batches of documents and diffs of big projects are large), with
// the request's text gone before the answer is read. `size_hint` is room reserved for that text.
template <class Response, class Request>
Result<Response> PostJSON(const httpx::Client& http, std::string_view path, const Request& request,
                          size_t size_hint = 0) {
  // Declared outside the block so that it outlives `body`. Decoding inside the block would keep
  // both texts in memory at once.
  std::string answer;
  {
    const std::string body = EncodeJsonText(request, size_hint);
    VQ_ASSIGN_OR_RETURN(answer, http.JSONText("POST", path, &body));
  }
  return DecodeAnswer<Response>(answer, path);
}

// Posts a request whose answer the program does not use.
template <class Request>
Error PostDiscarding(const httpx::Client& http, std::string_view path, const Request& request) {
  const Json payload = request;
  // No output document is passed, so the caller learns only whether the call failed.
  return http.JSON("POST", path, &payload, nullptr);
}

}  // namespace

Client NewClient(httpx::Client http) {
  Client client;
  // The address and key are copied before `http` is moved from; after the move their contents
  // could no longer be relied on. Holder and ImageDimensions stay empty for the caller to fill.
  client.APIURL = http.APIURL;
  client.APIKey = http.APIKey;
  client.HTTP = std::move(http);
  client.StorageHTTP = std::make_shared<httpx::HttpClient>(kStoragePutTimeout);
  return client;
}

Result<DiffResponse> Client::Diff(const DiffRequest& request) const {
  // A diff lists the whole project, so it passes a size estimate for its text; the other posts use
  // the default of 0.
  return PostJSON<DiffResponse>(HTTP, kDiffPath, request, TextSizeHint(request));
}

Result<std::string> Client::DiffText(int64_t length, const std::function<httpx::BodyReader()>& open) const {
  // The answer is returned undecoded, so malformed JSON shows up in the caller and not as a "bad
  // response" error from here.
  return HTTP.JSONText("POST", kDiffPath, length, open);
}

Error Client::DiffStreamed(int64_t length, const std::function<httpx::BodyReader()>& open,
                           const std::function<std::function<Error(std::string_view)>()>& sink) const {
  // `sink` is a factory: an attempt that broke off halfway leaves its partial state behind, and
  // the next attempt starts with a new sink.
  return HTTP.JSONStream("POST", kDiffPath, length, open, sink);
}

Error Client::Renew(std::string_view projectID, std::string_view projectName, std::string_view holder) const {
  // The record takes the name before the id, the reverse of the parameters. All are strings, so a
  // swap would compile. The holder comes from the parameter, not from the Holder member.
  AcquireRequest request{std::string(projectName), std::string(projectID), std::string(holder), true};
  return PostDiscarding(HTTP, kAcquirePath, request);
}

Result<BatchUploadResponse> Client::UploadBatch(std::string_view projectID, std::vector<BatchFileItem> files,
                                                std::vector<TombstoneItem> tombstones,
                                                std::vector<std::string> folders, LockRelease release) const {
  BatchUploadRequest request{std::string(projectID), std::move(files),   Holder,
                             std::move(tombstones),  std::move(folders), Releases(release)};
  return PostJSON<BatchUploadResponse>(HTTP, kUploadBatchPath, request);
}

Result<BinaryUploadResponse> Client::UploadBinary(std::string_view projectID, std::string_view filePath,
                                                  std::string_view hash, std::string_view baseHash,
                                                  Conflict conflict, std::string_view rootDir,
                                                  LockRelease release, TransferTracker* track) const {
  // The whole file is read into memory before any request, so a missing or unreadable file fails
  // without reaching the service.
  VQ_ASSIGN_OR_RETURN(const std::string data, platform::FileSystem::Default().ReadFile(
                                                  filepath::Join(rootDir, filepath::FromSlash(filePath))));
  // Without a callback the dimensions are 0 by 0, the same as for a file that is not an image.
  const ImageSize dims = ImageDimensions ? ImageDimensions(filePath, data) : ImageSize{};
  const bool known_conflict = conflict == Conflict::kKnown;
  const int64_t size = static_cast<int64_t>(data.size());

  // The limit is inclusive and measured on the bytes just read: 4194304 bytes go in one request,
  // 4194305 take the presign path.
  if (size <= presignThreshold) {
    UploadForm form{std::string(projectID),
                    std::string(filePath),
                    std::string(hash),
                    std::string(baseHash),
                    Holder,
                    known_conflict,
                    Releases(release),
                    dims.width,
                    dims.height};
    const std::string url = APIURL + std::string(kUploadPath);
    const std::string filename = filepath::Base(filePath);
    // The API client calls this lambda once per attempt, so each one gets a newly built form with
    // its own boundary and restarted progress. Capturing by reference works because Do returns
    // only after the last attempt.
    VQ_ASSIGN_OR_RETURN(httpx::Response response, HTTP.Do([&]() -> Result<httpx::Request> {
      const auto fields = UploadFormFields(form);
      // Adds up file, names and values so that the form can allocate its body in one go.
      size_t content_bytes = data.size() + filename.size();
      for (const auto& [name, value] : fields) content_bytes += name.size() + value.size();
      MultipartForm multipart(content_bytes);
      for (const auto& [name, value] : fields) multipart.AddField(name, value);
      multipart.AddFile("file", filename, data);
      httpx::Request request;
      request.method = "POST";
      request.url = url;
      request.headers.Set("Content-Type", multipart.ContentType());
      request.body = std::move(multipart).Finish();
      TrackAttempt(request, track);
      return request;
    }));
    if (response.status != 200) return HTTP.ServerError("upload", response.status, response.body);
    auto decoded = ParseJsonAs<BinaryUploadResponse>(response.body);
    if (!decoded.ok()) return Error::Wrap(decoded.error(), "upload: bad response");
    return decoded;
  }

  // The steps around the PUT carry none of the file's bytes, so a share of the progress is set
  // aside before the first of them.
  if (track != nullptr) track->reserve(kPresignReserve);
  VQ_ASSIGN_OR_RETURN(PresignUploadResponse presigned,
                      PresignUpload(PresignUploadRequest{std::string(projectID), std::string(filePath),
                                                         std::string(hash), size, false}));
  // A refusal by type is a successful result, not an error: nothing is sent to storage and nothing
  // is finalized. Callers must look at Status to tell it from a stored file.
  if (presigned.Status == kStatusUnsupported) {
    BinaryUploadResponse skipped;
    skipped.OK = true;
    skipped.Path = std::string(filePath);
    skipped.Status = std::string(kStatusUnsupported);
    skipped.Reason = presigned.Reason;
    skipped.Size = presigned.Size;
    return skipped;
  }
  // Returning here skips finalize, so the service is not told of an upload whose bytes did not
  // arrive.
  if (Error err = putToPresignedURL(presigned.UploadURL, data, track); !err.ok()) {
    return Error::Wrapping(err, fmt::format("upload failed for {}: {}", filePath, err.message()));
  }
  // The holder is sent when there is a base hash or a known conflict. A new file with an empty
  // baseHash and Conflict::kNone sends an empty string instead.
  const bool send_device = !baseHash.empty() || known_conflict;
  return FinalizeUpload(FinalizeUploadRequest{
      std::string(projectID), std::string(filePath), presigned.UploadID, dims.width, dims.height, false,
      std::string(baseHash), send_device ? Holder : std::string(), known_conflict});
}

Result<PresignUploadResponse> Client::PresignUpload(const PresignUploadRequest& request) const {
  // Encoded once and copied into each attempt. The request uses Do and not PostJSON because the
  // 404 below needs its status and body examined first.
  const std::string body = Marshal(Json(request));
  const std::string url = APIURL + std::string(kPresignUploadPath);
  VQ_ASSIGN_OR_RETURN(httpx::Response response, HTTP.Do([&]() -> Result<httpx::Request> {
    httpx::Request attempt;
    attempt.method = "POST";
    attempt.url = url;
    attempt.headers.Set("Content-Type", "application/json");
    attempt.body = body;
    return attempt;
  }));
  if (response.status == 404) {
    // A project that is gone says so; a bare 404 is a service without the endpoint.
    Error err = HTTP.ServerError("presign-upload", response.status, response.body);
    if (err.Is(httpx::ErrProjectNotFound())) return err;
    return Errorf("this vqweb server doesn't support large-file (>{} MB) uploads; upgrade vqweb",
                  presignThreshold / kBytesPerMB);
  }
  if (response.status != 200) return HTTP.ServerError("presign-upload", response.status, response.body);
  auto decoded = ParseJsonAs<PresignUploadResponse>(response.body);
  if (!decoded.ok()) return Error::Wrap(decoded.error(), "presign-upload: bad response");
  return decoded;
}

Result<BinaryUploadResponse> Client::FinalizeUpload(const FinalizeUploadRequest& request) const {
  // UploadBinary calls this only after storage has accepted the bytes.
  return PostJSON<BinaryUploadResponse>(HTTP, kFinalizeUploadPath, request);
}

Result<DownloadResponse> Client::Download(std::string_view projectID, std::vector<std::string> paths,
                                          LockRelease release) const {
  DownloadRequest request{std::string(projectID), std::move(paths), Releases(release), Holder};
  return PostJSON<DownloadResponse>(HTTP, kDownloadPath, request);
}

Result<DeleteResponse> Client::Delete(std::string_view projectID, std::vector<std::string> paths,
                                      std::map<std::string, std::string> expected,
                                      LockRelease release) const {
  // `expected` travels with the paths, so the service can compare its hashes with the ones this
  // copy last saw.
  DeleteRequest request{std::string(projectID), std::move(paths), std::move(expected), Releases(release)};
  return PostJSON<DeleteResponse>(HTTP, kDeletePath, request);
}

Result<MoveResponse> Client::Move(std::string_view projectID, std::vector<MoveItem> moves,
                                  LockRelease release) const {
  MoveRequest request{std::string(projectID), std::move(moves), Releases(release)};
  return PostJSON<MoveResponse>(HTTP, kMovePath, request);
}

Error Client::Release(std::string_view projectID) const {
  return PostDiscarding(HTTP, kReleasePath, ReleaseRequest{std::string(projectID)});
}

Result<CheckResponse> Client::Check(std::string_view projectID) const {
  // Ids are URL-safe, so the id goes into the query as it is.
  return CallJSON<CheckResponse>(HTTP, "GET", fmt::format("{}?projectId={}", kCheckPath, projectID), nullptr);
}

Result<ListProjectsResponse> Client::ListProjects() const {
  return CallJSON<ListProjectsResponse>(HTTP, "GET", kProjectsPath, nullptr);
}

Error Client::DeleteProject(std::string_view projectName) const {
  // Takes the project's name where Release takes its id; both are plain strings, so mixing them up
  // would compile.
  return PostDiscarding(HTTP, kDeleteProjectPath, DeleteProjectRequest{std::string(projectName)});
}

Error Client::putToPresignedURL(std::string_view url, std::string_view body, TransferTracker* track) const {
  const httpx::HttpClient& storage = StorageHTTP ? *StorageHTTP : DefaultStorageHttp();
  // An address starting with a slash is appended to APIURL; anything else is used unchanged.
  const std::string target = url.starts_with("/") ? APIURL + std::string(url) : std::string(url);
  Error last;
  for (int attempt = 0; attempt < s3PutMaxAttempts; ++attempt) {
    if (attempt > 0) {
      // The first attempt goes out at once; later ones wait 1 << 0, 1 << 1 and 1 << 2 seconds, 7
      // in total. With 300 seconds allowed per attempt, four time-outs can hold the caller for
      // about 20 minutes.
      const httpx::Duration wait = std::chrono::seconds(int64_t{1} << (attempt - 1));
      // A sleep function set on the API client replaces the real wait here too.
      if (HTTP.Sleep) {
        HTTP.Sleep(wait);
      } else {
        std::this_thread::sleep_for(wait);
      }
    }
    httpx::Request request;
    request.method = "PUT";
    request.url = target;
    // Send is given a new copy of the body each time, so a retry does not depend on what the
    // previous attempt left of its request.
    request.body = std::string(body);
    TrackAttempt(request, track);
    Result<httpx::Response> sent = storage.Send(request);
    if (!sent.ok()) {
      // Kept because the loop may end here, and the final error quotes the last failure.
      last = sent.error();
      continue;
    }
    // Only these two codes count as stored. Any other code below 500 ends the loop at once.
    if (sent->status == 200 || sent->status == 204) return {};
    const std::string_view text = std::string_view(sent->body).substr(0, kStorageBodyLimit);
    last = Errorf("s3 put failed ({}): {}", sent->status, httpx::Truncate(text, kStorageErrorLimit));
    // A refusal such as 403 would be the same on a repeat, so only answers from 500 up are tried
    // again.
    if (sent->status < 500) return last;
  }
  // Reached only when all attempts failed. The texts nest, as in "s3 put failed after 4 attempts:
  // s3 put failed (503): ...".
  return Error::Wrapping(
      last, fmt::format("s3 put failed after {} attempts: {}", s3PutMaxAttempts, last.message()));
}

}  // namespace vq::sync
