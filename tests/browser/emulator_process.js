// Starts host/bin/qor-emulator as its own process, as a developer would, and
// stops it again.
'use strict';

const path = require('path');
const { spawn } = require('child_process');

const REPO = path.resolve(__dirname, '..', '..');

function startEmulator(appDir, extraArgs = []) {
  const bin = path.join(REPO, 'host', 'bin', 'qor-emulator');
  const child = spawn(process.execPath, [bin, appDir, '--port', '0', ...extraArgs], {
    env: process.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`qor-emulator did not start within 20 s; stderr: ${stderr}`));
    }, 20000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`qor-emulator exited with ${code}; stderr: ${stderr}`));
    });
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /serving .* at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stdout);
      if (m) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolve({
          url: m[1],
          stderr: () => stderr,
          stop() {
            return new Promise((done) => {
              if (child.exitCode !== null) return done(child.exitCode);
              const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
              child.once('exit', (code) => {
                clearTimeout(kill);
                done(code);
              });
              child.kill('SIGTERM');
            });
          },
        });
      }
    });
  });
}

module.exports = { startEmulator, REPO };
