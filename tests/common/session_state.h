/*
 * Maps each wanted state to the session command that leads there, so tests go through the
 * session's own transitions instead of writing its state field.
 */
#pragma once

#include "race/race_session.h"

namespace KagiroRacing::Testing {

// Puts a session in a state through its commands, as a test's starting point.
inline void PutState(RaceSession& session, RaceState state) {
    switch (state) {
        case RaceState::Menu:
            session.DropToMenu();
            break;
        case RaceState::Countdown:
            session.BeginCountdown(session.countdown);
            break;
        case RaceState::Racing:
            session.StartRacing();
            break;
        case RaceState::Finishing:
            session.BeginFinishWait();
            break;
        case RaceState::Paused:
            // An already paused session is left alone. Countdown and Finishing are paused as they
            // are; from any other state racing starts first.
            if (session.state == RaceState::Paused) break;
            if (session.state != RaceState::Countdown && session.state != RaceState::Finishing)
                session.StartRacing();
            session.Pause();
            break;
        case RaceState::Finished:
            session.MarkFinished();
            break;
    }
}

}  // namespace KagiroRacing::Testing
