// The page's sound: Web Audio pulling every instance's samples.
import { stack } from './page_instances.js';
import { note } from './page_notes.js';

// --- Sound ------------------------------------------------------------------------
// Web Audio, from the first key or click on (browsers start audio only
// after a gesture). A ScriptProcessorNode pulls the samples on this
// thread, straight from the instances, as the native device's callback
// pulls them from audio.cpp: each instance replays its own speaker log and
// mixes its own music, so the viewer's music goes on while it sleeps in a
// child's run (the pull is an export that never waits, which Asyncify
// allows while the instance is asleep). An AudioWorklet runs on the audio
// thread and could reach the module only through messages (shared memory
// needs cross-origin isolation headers, which a plain static folder does
// not get), so this thread would have to render ahead on timers anyway.
//
// The audio rests while every instance on the stack has nothing to play
// (page_sound_quiet: no song, nothing queued for the music, the speaker off
// and its log replayed): the context is suspended, so neither the
// browser's audio nor these pulls cost anything. A program's sound changes
// only while it runs, and every run ends at a wait or a child's start, so
// there the instance is asked again, and a context resumed; its first pull
// starts at the first speaker change not heard yet, so a beep keeps its
// start, and the music's changes keep their machine times.
const sound = { running: false, none: false, context: null, node: null, peak: 0, frames: 0,
  resting: false, quiet_pulls: 0, rests: 0, woken_at: 0, wake_ms: -1 };
const sound_frames = 2048;  // 46 ms at 44100 Hz

function start_sound() {
  if (sound.running || sound.none) return;
  const Context = window.AudioContext || window.webkitAudioContext;
  try {
    if (!Context) throw new Error('no Web Audio');
    sound.context = new Context({ sampleRate: 44100 });
    sound.node = sound.context.createScriptProcessor(sound_frames, 0, 1);
  } catch (e) {
    sound.none = true;
    note('No sound: this browser has no Web Audio; the pack runs silently.', 8000);
    return;
  }
  sound.node.onaudioprocess = (e) => fill_sound(e.outputBuffer.getChannelData(0));
  sound.node.connect(sound.context.destination);
  sound.context.resume().catch(() => {});
  sound.running = true;
  for (const module of stack) module._page_sound_start();
  note('');
}

// Quiet at the end of this many pulls in a row: the buffers still on their
// way to the speakers hold only silence, so resting cuts nothing short.
const quiet_pulls_to_rest = 3;

function rest_sound() {
  sound.resting = true;
  ++sound.rests;
  sound.context.suspend().catch(() => {});
}

function wake_sound(module) {
  if (!sound.resting || !module || module._page_sound_quiet()) return;
  sound.resting = false;
  sound.quiet_pulls = 0;
  sound.woken_at = performance.now();
  sound.context.resume().catch(() => {});
}

function fill_sound(out) {
  if (sound.woken_at) {
    sound.wake_ms = performance.now() - sound.woken_at;
    sound.woken_at = 0;
  }
  out.fill(0);
  for (const module of stack) {
    const at = module._page_sound_samples(out.length);
    const samples = new Int16Array(module.HEAPU8.buffer, at, out.length);
    for (let i = 0; i < out.length; ++i) out[i] += samples[i] / 32768;
  }
  let peak = sound.peak;
  for (let i = 0; i < out.length; ++i) {
    const v = out[i] > 1 ? (out[i] = 1) : out[i] < -1 ? (out[i] = -1) : out[i];
    if (v > peak) peak = v; else if (-v > peak) peak = -v;
  }
  sound.peak = peak;
  sound.frames += out.length;
  if (!stack.every((module) => module._page_sound_quiet())) sound.quiet_pulls = 0;
  else if (++sound.quiet_pulls >= quiet_pulls_to_rest && !sound.resting) rest_sound();
}

// For tests: the loudest sample handed to Web Audio since the last call,
// the context's state, how often it rested, and how long the last wake
// took from resume() to the first pull.
function sound_peak() {
  const p = sound.peak;
  sound.peak = 0;
  return { running: sound.running, none: sound.none, peak: p, frames: sound.frames,
    state: sound.context ? sound.context.state : 'none', resting: sound.resting, rests: sound.rests,
    wake_ms: sound.wake_ms };
}

export { sound, start_sound, wake_sound, sound_peak };
