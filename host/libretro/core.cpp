#include "host/libretro/core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "host/libretro/embedded_tune.h"
#include "host/libretro/retro_keys.h"
#include "host/session/key_names.h"
#include "pc/hardware/vga.h"

namespace host::libretro {

namespace {

using namespace ::libretro;

// The conventional memory the frontend sees as the system's RAM.
constexpr std::size_t ConventionalMemory = 640 * 1024;
// Video memory after it, in the fingerprint of a state: mode 13h's and the text screens'.
constexpr std::size_t FingerprintedMemory = 0xC0000;
constexpr unsigned MessageFrames = 240;
constexpr pc::Nanoseconds NotHeld = -1;
// The monitor's picture, whatever the mode.
constexpr float AspectRatio = 4.0f / 3.0f;

// The pad's Start while the picture shows.
pc::Key EscapeKey() {
    return *KeyByName("esc");
}

std::size_t KeyIndex(pc::Key key) {
    return static_cast<std::size_t>((key.Code & 0x7F) | (key.Extended ? 0x80 : 0));
}

// The display start `frame` of the machine's VGA.
pc::Nanoseconds DisplayStartOf(std::int64_t frame) {
    return pc::VgaTiming().LineStart(frame, 0);
}

// The session's options for a machine powered on with `settings`: the dialogue's answers as
// keys when the options answer it, the time of day; otherwise the headless host's defaults
// (the card at 220h, line 7, DSP 2.01), but no time limit.
Options SessionOptions(const CoreSettings& settings) {
    Options options;
    options.TimeOfDaySeconds = settings.TimeOfDaySeconds;
    if (settings.AnswerFromOptions) options.Keys = AnswerKeys(settings, AnswerFromOptionsMs);
    return options;
}

// The machine: no folder for the virtual DOS, the tune offered as its file.
pc::MachineSettings MachineFor(const Options& options) {
    pc::MachineSettings settings = MachineSettingsFor(options, "", 12 * 3600);
    std::span<const std::uint8_t> tune = EmbeddedTune();
    settings.MemoryFiles["ZORBITEX.NED"].assign(tune.begin(), tune.end());
    return settings;
}

}  // namespace

const char* Core::Version() {
    return ZBX_CORE_VERSION;
}

double Core::FramesPerSecond() {
    return static_cast<double>(pc::VgaTiming::StandardDotClockHz) /
           static_cast<double>(pc::VgaTiming::DotsPerFrame);
}

Core::Core() {
    Record.Keys.reserve(MaxLoggedKeys);
    HeldSince.fill(NotHeld);
}

Core::~Core() {
    StopMachine();
}

void Core::Declare(EnvironmentCallback environment) {
    bool noGame = true;
    environment(SetSupportNoGame, &noGame);
    environment(SetVariables, const_cast<Variable*>(OptionVariables().data()));
}

void Core::SetEnvironment(EnvironmentCallback callback) {
    Environment = callback;
    if (!Environment) return;
    Declare(Environment);
    LogCallback log{};
    Log = Environment(GetLogInterface, &log) ? log.Log : nullptr;
}

void Core::Say(LogLevel level, const std::string& text, bool onScreen) {
    if (Log) {
        Log(level, "[ZORBITEX'92] %s\n", text.c_str());
    } else {
        std::fprintf(stderr, "[ZORBITEX'92] %s\n", text.c_str());
    }
    if (onScreen && Environment) {
        Message message{text.c_str(), MessageFrames};
        Environment(SetMessage, &message);
    }
}

const char* Core::OptionValue(const char* key) const {
    Variable variable{key, nullptr};
    return Environment && Environment(GetVariable, &variable) ? variable.Value : nullptr;
}

bool Core::Load() {
    PixelFormat format = Xrgb8888;
    if (!Environment || !Environment(SetPixelFormat, &format)) {
        Say(LogError, "the frontend cannot take XRGB8888 pictures", false);
        return false;
    }
    static const InputDescriptor Descriptors[] = {
        {0, DeviceJoypad, 0, JoypadStart, "Escape; in the setup dialogue: answer from the options"},
        {0, 0, 0, 0, nullptr},
    };
    Environment(SetInputDescriptors, const_cast<InputDescriptor*>(Descriptors));
    KeyboardCallback keyboard{[](bool down, unsigned code, std::uint32_t, std::uint16_t) {
        if (Core* core = TheCore()) core->KeyEvent(down, code);
    }};
    Environment(SetKeyboardCallback, &keyboard);
    // The states are exact, but their key log is capped (a run past it cannot be saved) and
    // each load runs the machine again from power-on: not for features that load a state at
    // every frame (run-ahead, netplay).
    std::uint64_t quirks = QuirkIncomplete;
    Environment(SetSerializationQuirks, &quirks);
    PowerOnAfresh();
    return Thread && Thread->Machine();
}

void Core::Unload() {
    StopMachine();
}

void Core::Reset() {
    PowerOnAfresh();
}

void Core::StopMachine() {
    if (Thread) Thread->Stop();
    Thread.reset();
}

void Core::StartMachine(std::int64_t firstStop) {
    StopMachine();
    Options options = SessionOptions(Record.Settings);
    pc::MachineSettings settings = MachineFor(options);
    Sound.Restart();
    Sound.SkipTo(DisplayStartOf(firstStop));
    Picture.Forget();
    ShutdownAsked = false;
    Thread = std::make_unique<MachineThread>(static_cast<MachineThread::Work&>(*this),
                                             std::move(options), std::move(settings), firstStop);
    Thread->Advance();
    ReplayKeys = nullptr;
    if (pc::Machine* machine = Thread->Machine()) {
        void* memory = machine->Mem().At(0u);
        if (MemoryBlock && memory != MemoryBlock) {
            Say(LogWarning, "the machine's memory moved: a memory viewer must look again", false);
        }
        MemoryBlock = memory;
        if (Picture.Capture(*machine)) NewGeometry();
    }
}

void Core::PowerOnAfresh() {
    CoreSettings settings = ReadSettings([this](const char* key) { return OptionValue(key); });
    if (!settings.TimeOfDaySeconds) settings.TimeOfDaySeconds = LocalTimeOfDay();
    Record.Settings = settings;
    Record.Keys.clear();
    LogFull = false;
    LogFullSaid = false;
    HeldSince.fill(NotHeld);
    Shown = 0;
    StartMachine(0);
    FramePending = true;
}

bool Core::Replay(const RunRecord& record) {
    Record.Settings = record.Settings;
    Record.Keys.assign(record.Keys.begin(), record.Keys.end());
    LogFull = false;
    LogFullSaid = false;
    // The keys held when the state was saved are held still, so that their release goes in.
    HeldSince.fill(NotHeld);
    for (const LoggedKey& key : Record.Keys)
        HeldSince[KeyIndex(key.Which)] = key.Down ? key.Time : NotHeld;
    Shown = record.Frame;
    ReplayKeys = &Record.Keys;
    std::int64_t stop = std::max<std::int64_t>(0, Shown - 1);
    StartMachine(stop);
    FramePending = Shown == 0;
    pc::Machine* machine = Thread->Machine();
    return machine && Thread->Frame() == stop && FingerprintNow(*machine) == record.Fingerprint;
}

void Core::PoweredOn(Session& session) {
    session.SetAudio(&Sound);
    if (!ReplayKeys) return;
    for (const LoggedKey& key : *ReplayKeys) {
        session.Machine().Keys().Schedule(key.Which, key.Down, key.Time);
    }
}

void Core::DisplayStart(pc::Machine& machine) {
    Sound.DisplayStart(machine);
}

bool Core::Ended() const {
    return !Thread || !Thread->Machine() || Thread->Ended();
}

void Core::KeyEvent(bool down, unsigned code) {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (Queued < Queue.size()) Queue[Queued++] = {down, code};
}

void Core::Schedule(pc::Machine& machine, pc::Key key, bool down, pc::Nanoseconds time) {
    machine.Keys().Schedule(key, down, time);
    if (Record.Keys.size() < MaxLoggedKeys) {
        Record.Keys.push_back({time, key, down});
    } else {
        LogFull = true;
    }
}

void Core::Press(pc::Machine& machine, pc::Key key, bool down) {
    pc::Nanoseconds& since = HeldSince[KeyIndex(key)];
    pc::Nanoseconds now = machine.Now();
    if (down) {
        // The frontend's own repeats: the keyboard makes its own.
        if (since != NotHeld) return;
        since = now;
        Schedule(machine, key, true, now);
    } else {
        if (since == NotHeld) return;
        Schedule(machine, key, false, std::max(now, since + MinimumKeyHold));
        since = NotHeld;
    }
}

void Core::TakeInput(pc::Machine* machine) {
    bool start = Input && Input(0, DeviceJoypad, 0, JoypadStart) != 0;
    bool startPressed = start && !StartHeld;
    bool startReleased = !start && StartHeld;
    StartHeld = start;
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        count = Queued;
        std::copy_n(Queue.begin(), count, Taken.begin());
        Queued = 0;
    }
    if (!machine || Ended()) {
        // After the end a key or Start asks the frontend to close the core, as the window
        // closes; keys held from before are still let go.
        bool anyDown = startPressed;
        for (std::size_t i = 0; i < count; ++i) {
            anyDown = anyDown || Taken[i].Down;
            auto key = KeyForRetroCode(Taken[i].Code);
            if (machine && key && !Taken[i].Down) Press(*machine, *key, false);
        }
        if (machine && startReleased) Press(*machine, EscapeKey(), false);
        if (anyDown && !ShutdownAsked && Environment) {
            ShutdownAsked = true;
            Environment(Shutdown, nullptr);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (auto key = KeyForRetroCode(Taken[i].Code)) Press(*machine, *key, Taken[i].Down);
    }
    bool picture = machine->Video().Format().Kind == pc::DisplayKind::Graphics256;
    if (startPressed && picture) Press(*machine, EscapeKey(), true);
    if (startReleased) Press(*machine, EscapeKey(), false);
    if (startPressed && !picture && !Record.Settings.AnswerFromOptions && Record.Keys.empty()) {
        // The setup dialogue, answered from the options as if typed, from its first question
        // on: at once, or when it asks.
        std::int64_t nowMs = (machine->Now() + pc::Millisecond - 1) / pc::Millisecond;
        for (const KeyPress& press :
             AnswerKeys(Record.Settings, std::max(nowMs, AnswerFromOptionsMs))) {
            Schedule(*machine, press.Which, true, press.TimeMs * pc::Millisecond);
            Schedule(*machine, press.Which, false, (press.TimeMs + press.HoldMs) * pc::Millisecond);
        }
    }
}

void Core::CheckOptions() {
    bool updated = false;
    if (!Environment || !Environment(GetVariableUpdate, &updated) || !updated) return;
    // Read them, so that the frontend counts them as seen; the machine keeps those it has.
    ReadSettings([this](const char* key) { return OptionValue(key); });
    Say(LogInfo, "The options take effect at the next reset", true);
}

void Core::Run() {
    if (Poll) Poll();
    CheckOptions();
    if (Thread && Thread->Machine()) {
        TakeInput(Thread->Machine());
        if (!FramePending) {
            Thread->Advance();
            if (!Thread->Machine() && !Thread->Failure().empty()) {
                Say(LogWarning, "the machine stopped: " + Thread->Failure(), true);
            }
        }
        FramePending = false;
    } else {
        TakeInput(nullptr);
    }
    ++Shown;
    Present();
}

void Core::Present() {
    pc::Machine* machine = Thread ? Thread->Machine() : nullptr;
    if (machine && Picture.Capture(*machine)) NewGeometry();
    if (Video && Picture.Width() > 0) {
        Video(Picture.Pixels(), static_cast<unsigned>(Picture.Width()),
              static_cast<unsigned>(Picture.Height()),
              static_cast<std::size_t>(Picture.Width()) * sizeof(std::uint32_t));
    }
    // A stopped machine plays silence at the machine's pace.
    std::span<const std::int16_t> sound = Sound.Frame(
        machine ? machine->Now() : DisplayStartOf(std::max<std::int64_t>(0, Shown - 1)));
    if (AudioBatch && !sound.empty()) AudioBatch(sound.data(), sound.size() / 2);
}

SystemAvInfo Core::AvInfoFor(int width, int height) {
    return {{static_cast<unsigned>(width), static_cast<unsigned>(height), CorePicture::MaxWidth,
             CorePicture::MaxHeight, AspectRatio},
            {FramesPerSecond(), static_cast<double>(CardAudio::RateHz)}};
}

SystemAvInfo Core::AvInfo() const {
    if (Picture.Width() == 0) return AvInfoFor(CorePicture::MaxWidth, CorePicture::MaxHeight);
    return AvInfoFor(Picture.Width(), Picture.Height());
}

void Core::NewGeometry() {
    if (!Environment) return;
    GameGeometry geometry = AvInfo().Geometry;
    Environment(SetGeometry, &geometry);
}

std::uint64_t Core::FingerprintNow(pc::Machine& machine) const {
    Fingerprint print;
    print.Add(std::span<const std::uint8_t>(machine.Mem().At(0u), FingerprintedMemory));
    print.Add(machine.Video().Dac());
    print.Add(static_cast<std::uint64_t>(machine.Now()));
    pc::SoundBlaster* card = machine.SoundCard();
    print.Add(card ? card->SamplesProduced() : 0);
    return print.Value();
}

bool Core::Save(std::span<std::uint8_t> out) {
    pc::Machine* machine = Thread ? Thread->Machine() : nullptr;
    if (out.size() < StateSize || !machine) return false;
    if (LogFull) {
        if (!LogFullSaid) {
            LogFullSaid = true;
            Say(LogWarning,
                "No state: this run's key log is full (" + std::to_string(MaxLoggedKeys) +
                    " key changes); a reset starts a new one",
                true);
        }
        return false;
    }
    Record.Frame = Shown;
    Record.Fingerprint = FingerprintNow(*machine);
    WriteState(Record, Version(), out);
    return true;
}

bool Core::Restore(std::span<const std::uint8_t> in) {
    StateReading reading = ReadState(in, Version());
    if (!reading.Record) {
        Say(LogWarning, "This state cannot be loaded: " + reading.Problem, true);
        return false;
    }
    // The run as it is, to come back to if the state does not replay as it was saved.
    RunRecord before = Record;
    before.Frame = Shown;
    bool canReturn = Thread && Thread->Machine() && !LogFull;
    if (pc::Machine* machine = Thread ? Thread->Machine() : nullptr) {
        before.Fingerprint = FingerprintNow(*machine);
    }
    auto began = std::chrono::steady_clock::now();
    if (Replay(*reading.Record)) {
        auto took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began);
        Say(LogDebug,
            "state loaded: " + std::to_string(Shown) + " frames replayed in " +
                std::to_string(took.count()) + " ms",
            false);
        return true;
    }
    Say(LogWarning,
        "This state does not replay as it was saved (from another build of the core?): refused",
        true);
    if (!canReturn || !Replay(before)) PowerOnAfresh();
    return false;
}

void* Core::SystemRam() {
    return MemoryBlock;
}

std::size_t Core::SystemRamSize() const {
    return MemoryBlock ? ConventionalMemory : 0;
}

}  // namespace host::libretro
