// A station of simulated cameras on one trigger line, on a clock driven by hand: a pulse
// reaches every camera on the line, each camera's sensor timing decides whether it takes it,
// and every frame tells the number of the pulse it answers. No threads and no sleeping.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/CameraModel.h"
#include "sim/StreamModel.h"
#include "sim/TriggerLine.h"

namespace mvsim::sim {
namespace {

using namespace std::chrono_literals;
using Kind = StreamModel::Step::Kind;
using Outcome = StreamModel::TriggerOutcome;

class ManualClock : public Clock {
public:
    TimePoint now() const override { return m_now; }
    void advance(Duration d) { m_now += d; }

private:
    TimePoint m_now{std::chrono::hours(1000)};
};

// 1000 x 100 pixels at 1 Mpx/s: 100 ms of readout plus the exposure; 0: untimed.
MvSimDevice sensor(const char* serial, double pixelClock = 1e6) {
    MvSimDevice d{};
    std::strcpy(d.model, "Model");
    std::strncpy(d.serial, serial, sizeof(d.serial));
    d.transport = MVSIM_TRANSPORT_GIGE;
    d.width = 1000;
    d.height = 100;
    d.pixelType = MV_PIXEL_MONO8;
    d.exposureMin = 15;
    d.exposureMax = 1000000;
    d.gainMax = 24;
    d.pixelClock = pixelClock;
    return d;
}

// One camera of the station, wired to the line as the stand-in wires an open stream; it
// keeps what each pulse came to.
struct Camera : LineInput {
    Camera(const MvSimDevice& d, const Clock& clock) : model(d, 0), stream(model, clock) {
        bool changed = false;
        EXPECT_EQ(model.setEnum("TriggerSource", kTriggerLine0, changed), MV_OK);
        EXPECT_EQ(model.setEnum("TriggerMode", 1, changed), MV_OK);
        stream.start();
    }
    void edge(uint64_t pulse) override { outcomes.push_back(stream.trigger(kTriggerLine0, pulse)); }
    // The trigger numbers of the frames ready now.
    std::vector<uint32_t> framesNow() {
        std::vector<uint32_t> answered;
        for (StreamModel::Step s = stream.next(); s.kind == Kind::Deliver; s = stream.next())
            answered.push_back(s.trigger);
        return answered;
    }

    CameraModel model;
    StreamModel stream;
    std::vector<Outcome> outcomes;
};

struct Station {
    explicit Station(std::vector<MvSimDevice> devices) {
        for (const MvSimDevice& d : devices) {
            cameras.push_back(std::make_unique<Camera>(d, clock));
            line.connect(*cameras.back());
        }
    }
    // Pulses `count` times, `period` apart, and collects each camera's frames as they are read
    // out.
    void pulse(int count, Duration period) {
        for (int i = 0; i < count; ++i) {
            line.pulse();
            clock.advance(period);
            for (size_t c = 0; c < cameras.size(); ++c) {
                answered.resize(cameras.size());
                for (uint32_t t : cameras[c]->framesNow()) answered[c].push_back(t);
            }
        }
    }

    ManualClock clock;
    TriggerLine line{"part-sensor"};
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::vector<uint32_t>> answered;  // per camera, the triggers its frames answer
};

TEST(TriggerLine, EveryCameraThatKeepsUpAnswersEveryPulseByItsNumber) {
    Station station({sensor("A"), sensor("B"), sensor("C", 0)});
    station.pulse(5, 200ms);  // each timed camera needs 110 ms
    EXPECT_EQ(station.line.pulses(), 5u);
    const std::vector<uint32_t> all{1, 2, 3, 4, 5};
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(station.answered[c], all);
        EXPECT_EQ(station.cameras[c]->stream.stats().triggersMissed, 0u);
    }
}

// The camera whose exposure outlasts the pulse period is busy when every other pulse comes: it
// misses those, counts them, and its frames still name the pulses they answer.
TEST(TriggerLine, ABusyCameraMissesPulsesTheOthersTake) {
    Station station({sensor("A"), sensor("SLOW"), sensor("C")});
    ASSERT_EQ(station.cameras[1]->model.setExposure(150000), MV_OK);  // 250 ms a frame
    station.pulse(6, 200ms);
    EXPECT_EQ(station.answered[0], (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(station.answered[2], (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(station.answered[1], (std::vector<uint32_t>{1, 3, 5}));
    EXPECT_EQ(station.cameras[1]->stream.stats().triggersMissed, 3u);
    EXPECT_EQ(station.cameras[1]->outcomes,
              (std::vector<Outcome>{Outcome::Taken, Outcome::Missed, Outcome::Taken,
                                    Outcome::Missed, Outcome::Taken, Outcome::Missed}));
}

// A pulse reaches the inputs connected at that moment; the numbers belong to the line, so a
// camera that joins late answers the line's numbers, not its own count.
TEST(TriggerLine, PulsesReachTheConnectedInputsAndAreNumberedByTheLine) {
    Station station({sensor("A", 0), sensor("B", 0)});
    station.line.disconnect(*station.cameras[1]);
    station.line.disconnect(*station.cameras[1]);  // twice: no harm
    station.pulse(2, 1ms);
    station.line.connect(*station.cameras[1]);
    station.line.connect(*station.cameras[1]);  // once connected, one edge per pulse
    EXPECT_EQ(station.line.inputs(), 2u);
    station.pulse(2, 1ms);
    EXPECT_EQ(station.answered[0], (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(station.answered[1], (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(TriggerLine().name().empty());
    EXPECT_EQ(station.line.name(), "part-sensor");
}

// A camera that is not grabbing, or whose trigger listens to the software, takes the edge and
// ignores it: no frame and no miss.
TEST(TriggerLine, ACameraNotWaitingForTheLineIgnoresItsPulses) {
    Station station({sensor("A"), sensor("B"), sensor("C")});
    bool changed = false;
    ASSERT_EQ(station.cameras[1]->model.setEnum("TriggerSource", kTriggerSoftware, changed), MV_OK);
    station.cameras[2]->stream.stop();
    station.pulse(2, 200ms);
    EXPECT_EQ(station.answered[0], (std::vector<uint32_t>{1, 2}));
    for (size_t c : {1, 2}) {
        EXPECT_TRUE(station.answered[c].empty());
        EXPECT_EQ(station.cameras[c]->outcomes,
                  (std::vector<Outcome>{Outcome::Ignored, Outcome::Ignored}));
        EXPECT_EQ(station.cameras[c]->stream.stats().triggersMissed, 0u);
    }
}

// Software triggers are numbered by the session, from 1 at each start, missed ones included;
// a free-running frame answers none (0).
TEST(TriggerNumbers, SoftwareTriggersCountFromEachStartAndFreeRunAnswersNone) {
    ManualClock clock;
    CameraModel model(sensor("S"), 0);
    StreamModel stream(model, clock);
    bool changed = false;
    ASSERT_EQ(model.setEnum("TriggerSource", kTriggerSoftware, changed), MV_OK);
    ASSERT_EQ(model.setEnum("TriggerMode", 1, changed), MV_OK);
    stream.start();
    EXPECT_EQ(stream.trigger(kTriggerSoftware), Outcome::Taken);
    EXPECT_EQ(stream.trigger(kTriggerSoftware), Outcome::Missed);  // busy: number 2 lost
    clock.advance(110ms);
    StreamModel::Step s = stream.next();
    ASSERT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.trigger, 1u);
    EXPECT_EQ(stream.trigger(kTriggerSoftware), Outcome::Taken);
    clock.advance(110ms);
    s = stream.next();
    ASSERT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.trigger, 3u);
    EXPECT_EQ(stream.stats().triggersMissed, 1u);

    stream.stop();
    stream.start();
    EXPECT_EQ(stream.trigger(kTriggerSoftware), Outcome::Taken);
    clock.advance(110ms);
    s = stream.next();
    ASSERT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.trigger, 1u);

    ASSERT_EQ(model.setEnum("TriggerMode", 0, changed), MV_OK);
    stream.triggerSettingsChanged();
    clock.advance(1s);
    s = stream.next();
    ASSERT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.trigger, 0u);
}

}  // namespace
}  // namespace mvsim::sim
