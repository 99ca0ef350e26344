/*
 * Turns start-up and page events into a hand-over from the splash window to the main one. wire
 * subscribes the handlers; runStartup and the events from the two pages then set flags under mu_,
 * and tryDismiss, called after such a change, acts once all of them agree. When the splash has not
 * been up long enough, a one-shot timer calls tryDismiss again. Dismissal is a round trip: the
 * splash page is told to fade, and its answer makes revealMain swap the windows. A failed start-up
 * sets failed_, which blocks both the main window and the dismissal.
 */
#include "app/splash.h"

#include <condition_variable>
#include <thread>

#include "base/json.h"

namespace orvane::app {
namespace {

using platform::desktop::WindowOptions;

// A one-shot timer on a thread of its own, which sleeps on a condition variable so that Stop can
// wake it early.
class SystemTimer final : public Clock::Timer {
 public:
  SystemTimer(std::chrono::nanoseconds delay, std::function<void()> fn) {
    thread_ = std::thread([this, delay, fn = std::move(fn)] {
      std::unique_lock<std::mutex> lock(mu_);
      // The predicate form returns true when stopped_ is set, even if Stop ran before the wait
      // began, and false when the delay has passed; it also absorbs spurious wake-ups.
      if (cv_.wait_for(lock, delay, [this] { return stopped_; })) return;
      fired_ = true;
      // Released before fn, because fn may destroy this timer, and the destructor's Stop locks mu_
      // again. From here on the thread touches no member of the timer.
      lock.unlock();
      fn();
    });
  }
  ~SystemTimer() override {
    Stop();
    // A thread cannot join itself, so a timer dropped from within its own function detaches. From
    // any other thread the destructor waits until the function has returned.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the timer's own function dropped it
    } else if (thread_.joinable()) {
      thread_.join();
    }
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread thread_;
};

class SteadyClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<Timer> After(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    return std::make_unique<SystemTimer>(delay, std::move(fn));
  }
};

std::string QuoteJSON(std::string_view s) {
  std::string out;
  json::AppendQuoted(out, s);
  return out;
}

}  // namespace

Clock& SystemClock() {
  // Built on first use and kept until the program ends, so a controller can hold the reference it
  // gets as its default clock.
  static SteadyClock clock;
  return clock;
}

std::string SplashInfoJSON() {
  return "{\"name\":\"Orvane Report Designer\",\"version\":\"0.2.2\"}";
}

WindowOptions SplashWindowOptions() {
  WindowOptions o;
  o.name = "splash";
  o.title = "Orvane Report Designer";
  o.width = 700;
  o.height = 420;
  o.url = "/splash.html";
  o.frameless = true;
  o.resizable = false;
  o.alwaysOnTop = true;
  o.hideOnTaskbar = true;
  o.hidden = false;
  o.background = {45, 51, 59, 255};
  return o;
}

WindowOptions MainWindowOptions() {
  WindowOptions o;
  o.name = "main";
  o.title = "Orvane Report Designer";
  o.width = 1440;
  o.height = 900;
  o.minWidth = 1024;
  o.minHeight = 700;
  o.url = "/";
  // Stays hidden while its page loads behind the splash; revealMain shows it.
  o.hidden = true;
  o.background = {245, 246, 248, 255};
  return o;
}

// initWithProgress is called without a check and must be set; openStartupLog may be empty. The
// application and the clock are held by reference and must outlive the controller.
SplashController::SplashController(platform::desktop::Application& app, StartupService service,
                                   Clock& clock)
    : app_(app), appSvc_(std::move(service)), clock_(clock) {}

SplashController::~SplashController() {
  std::unique_ptr<Clock::Timer> timer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taken out under the lock but stopped and destroyed after it. Destruction joins the timer's
    // thread, which may be waiting for mu_ in tryDismiss, so joining with the lock held would
    // deadlock.
    timer = std::move(dismissTimer_);
  }
  if (timer) timer->Stop();
}

Status SplashController::start() {
  ORVANE_TRY(createSplash());
  wire();
  return Ok();
}

Status SplashController::createSplash() {
  WindowOptions o = SplashWindowOptions();
  // The splash refuses to close until tryDismiss has set dismissed_. That happens before
  // "splash:dismiss" goes out, so the close in revealMain after the fade is allowed.
  o.allowClose = [this] {
    std::lock_guard<std::mutex> lock(mu_);
    return dismissed_;
  };
  return app_.CreateWindow(std::move(o));
}

void SplashController::createMain() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The splash page may report ready more than once, for example after a reload; the flag keeps
    // that from making a second main window.
    if (mainCreated_ || failed_) return;
    mainCreated_ = true;
  }
  (void)app_.CreateWindow(MainWindowOptions());
}

void SplashController::wire() {
  // The main page may load after "app:backend-ready" was sent and would then wait for ever, so its
  // question gets the event again.
  app_.On("app:frontend-waiting", [this](std::string_view) {
    bool ready;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready = backendReady_;
    }
    if (ready) app_.Emit("app:backend-ready", "null");
  });
  app_.On("splash:ui-ready", [this](std::string_view) { onSplashReady(); });
  app_.On("app:frontend-ready", [this](std::string_view) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      frontendReady_ = true;
    }
    tryDismiss();
  });
  app_.On("splash:fade-complete", [this](std::string_view) { revealMain(); });
  app_.On("splash:exit", [this](std::string_view) { app_.Quit(); });
  app_.On("splash:view-log", [this](std::string_view) {
    if (appSvc_.openStartupLog) (void)appSvc_.openStartupLog();
  });
  app_.OnStarted([this] { runStartup(); });
}

void SplashController::onSplashReady() {
  std::string progress, error;
  bool failed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the first report starts the minimum display time; a later one does not extend it.
    if (!splashReady_) {
      splashReady_ = true;
      splashReadyAt_ = clock_.Now();
    }
    // Start-up may have sent progress or an error before the page was listening, so the last of
    // each is copied here and sent again below.
    progress = lastProgress_;
    error = lastError_;
    failed = failed_;
  }
  app_.Emit("splash:info", SplashInfoJSON());
  if (failed && !error.empty()) {
    app_.Emit("splash:error", QuoteJSON(error));
    return;
  }
  if (!progress.empty()) app_.Emit("splash:progress", QuoteJSON(progress));
  createMain();
  tryDismiss();
}

void SplashController::runStartup() {
  app_.Emit("splash:info", SplashInfoJSON());
  Status status = appSvc_.initWithProgress([this](const std::string& message) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Stored before it is sent: a page that becomes ready in between finds the message in
      // onSplashReady.
      lastProgress_ = message;
    }
    app_.Emit("splash:progress", QuoteJSON(message));
  });
  if (!status) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      failed_ = true;
      lastError_ = status.error().message();
    }
    app_.Emit("splash:error", QuoteJSON(status.error().message()));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    backendReady_ = true;
  }
  app_.Emit("app:backend-ready", "null");
  tryDismiss();
}

void SplashController::tryDismiss() {
  std::unique_ptr<Clock::Timer> stopped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (failed_ || dismissed_ || !backendReady_ || !frontendReady_ || !splashReady_) return;
    const auto elapsed = clock_.Now() - splashReadyAt_;
    // The same as at least 1.5 s, counted in nanoseconds. If the last condition is met 400 ms
    // after the splash was ready, a timer of 1,100 ms is set; when it fires, elapsed has reached
    // 1,500 ms and this branch runs.
    if (elapsed > std::chrono::nanoseconds(1'499'999'999)) {
      dismissed_ = true;
      if (dismissTimer_) {
        dismissTimer_->Stop();
        // Destroyed outside the lock: the timer's thread may be the one running here.
        stopped = std::move(dismissTimer_);
      }
    } else {
      // One pending timer is enough, as it checks all conditions again when it fires.
      if (!dismissTimer_) {
        dismissTimer_ = clock_.After(kSplashMinimum - elapsed, [this] { tryDismiss(); });
      }
      return;
    }
  }
  stopped.reset();
  app_.Emit("splash:dismiss", "null");
}

void SplashController::revealMain() {
  // Shown before the splash closes, so a window stays on screen. The HasWindow checks let a
  // repeated event pass without effect.
  if (app_.HasWindow("main")) app_.ShowWindow("main");
  if (app_.HasWindow("splash")) app_.CloseWindow("splash");
}

}  // namespace orvane::app
