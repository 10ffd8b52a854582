// The user's own files in the page, against the native viewer in a folder
// holding the same files.
// node page_files_test.js SITE NATIVE-PACK-FOLDER CASE
//   folder:    a folder opened with the page's folder button while the viewer
//              runs, opened as a pack and run with "Run the pack" (long
//              names, a ZIP made with zip holding long names and a
//              sub-folder, a sub-folder of its own): the ANSI and ZIP pickers
//              list the same 8.3 aliases as natively, the member listing and a
//              member's view are the native screens, and so is the tool's
//              message on a cut archive; the sub-folder is said to
//              be left out; once the viewer has quit, files opened start it
//              again on them, in place of the folder's.
//   oversized: a drop of a file past the page's bound and a small one: the
//              bound is said, the small file is in the running folder.
//   aliases:   two archives of one alias basis, one added or deleted by a
//              drop between two listings of the viewer's archive picker: the
//              alias the picker shows for long_archive_b.zip is the archive
//              PKUNZIP (an instance of its own) lists.
// Exit 77 (skipped) when the page has not been built or no browser is here.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { serve, open_browser, skip, skip_unless_ready, fail } = require('./browser.js');

const [site, pack, case_name] = process.argv.slice(2);


if (!['folder', 'oversized', 'aliases'].includes(case_name)) {
  console.error('FAIL: no case "' + case_name + '" (folder, oversized, aliases)');
  process.exit(1);
}
skip_unless_ready(site);
if (case_name !== 'oversized' && !fs.existsSync('/usr/bin/zip')) skip('no /usr/bin/zip');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-files-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// Art as a scene release had it: colour lines, CRLF, more than a screen.
function art(title, lines) {
  let s = '';
  for (let i = 0; i < lines; ++i) s += `\x1b[1;${31 + (i % 7)}m${title} line ${i + 1}\x1b[0m\r\n`;
  return s;
}

// The user's folder: long names beside 8.3 ones, a ZIP made with Debian's
// zip (deflated members, long names, a folder inside), a sub-folder.
function make_folder() {
  const top = path.join(work, 'My Art');
  const put = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(top, name)), { recursive: true });
    fs.writeFileSync(path.join(top, name), text, 'latin1');
  };
  put('Sunset over the bay.ans', art('Sunset over the bay', 40));
  put('Sunset over the hills.ans', art('Sunset over the hills', 40));
  put('dark and stormy night.ANS', art('A dark and stormy night', 30));
  put('NEWS.ANS', art('News', 5));
  put('read me first.txt', 'plain words\r\n');
  put('old stuff/hidden.ans', art('Never seen', 3));
  const members = path.join(work, 'members');
  const member = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(members, name)), { recursive: true });
    fs.writeFileSync(path.join(members, name), text, 'latin1');
  };
  member('Member with a long name.ans', art('Member with a long name', 60));
  member('SHORT.ANS', art('Short', 50));
  member('scene notes/NOTES.ANS', art('Notes from the folder inside', 12));
  member('scene notes/the folder inside has long names too.ans', art('Deep', 20));
  member('FILE_ID.DIZ', 'The collected works\r\n');
  const zip = spawnSync('/usr/bin/zip', ['-X', '-q', '-r', path.join(top, 'Collected works 1996.zip'), '.'],
    { cwd: members, encoding: 'utf8' });
  if (zip.status !== 0) throw new Error('zip failed: ' + zip.stderr);
  // A download cut short: the tool's own message, as natively.
  fs.writeFileSync(path.join(top, 'broken archive.zip'), fs.readFileSync(path.join(top, 'Collected works 1996.zip')).subarray(0, 300));
  return top;
}

// The viewer headless on the virtual clock in a copy of the pack folder
// (with the page's own copies of its files) and `extra`'s own files.
function native_run(script, shots, extra) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  fs.cpSync(pack, dir, { recursive: true });
  const page_files = path.join(site, 'dos');
  for (const name of fs.readdirSync(page_files))
    if (name !== 'files.json') fs.copyFileSync(path.join(page_files, name), path.join(dir, name));
  for (const name of fs.readdirSync(extra))
    if (fs.statSync(path.join(extra, name)).isFile()) fs.copyFileSync(path.join(extra, name), path.join(dir, name));
  const shot_dir = path.join(dir, 'shots');
  const env = Object.assign({}, process.env, {
    PC_DISPLAY: 'headless', PC_CLOCK: 'virtual', PC_KEYS: script, PC_SHOTS: shot_dir, PC_TIMEOUT: '600000',
  });
  delete env.PC_MACHINE;
  const run = spawnSync(path.join(dir, 'VIEWER.EXE'), [], { cwd: dir, env, encoding: 'latin1', timeout: 60000 });
  const txt = {};
  for (const name of shots) txt[name] = fs.readFileSync(path.join(shot_dir, name + '.txt'), 'utf8');
  return { code: run.status, txt };
}

const message = (page) => page.$eval('#files-message', (e) => e.textContent);

async function wait_for(page, what, f, ...args) {
  try {
    return await page.waitForFunction(f, { timeout: 30000, polling: 50 }, ...args);
  } catch (e) {
    throw new Error('still waiting for ' + what + ' after 30 s');
  }
}

// The running instance's DOS folder, as its programs see it.
const running_folder = (page) => page.evaluate(() => {
  const m = window.pack.running();
  return m ? m.FS.readdir('/dos').filter((n) => n !== '.' && n !== '..').sort() : null;
});

async function folder_case(page, url) {
  const top = make_folder();
  // The listings, a member from the ZIP's folder viewed, the cut archive
  // listed, then the way out.
  const listings = '5{shot ansi}{Esc}7{shot zips}{Down}{Enter}?{Enter}{shot members}NOTES.ANS{Enter}{shot view}{Enter}' +
    '7{Enter}?{Enter}{shot bad}{Enter}8';
  const shots = ['ansi', 'zips', 'members', 'view', 'bad'];
  const native = native_run('5{Enter}' + listings, shots, top);
  // The real clock, so the viewer is running when the folder comes: its
  // listings start a few seconds later.
  await page.goto(url + '?PC_KEYS=' + encodeURIComponent('5{Enter}{wait 4000}' + listings));
  await wait_for(page, 'the viewer', () => window.pack.running());
  const input = await page.$('#folder-input');
  await input.uploadFile(top);
  // A folder of art opens as a pack first; "Run the pack" then puts its
  // files in as the folder's drop.
  await page.waitForSelector('#run-pack', { visible: true, timeout: 30000 });
  await page.click('#run-pack');
  await wait_for(page, 'the message', () => document.getElementById('files-message').textContent !== '');
  const said = await message(page);
  if (!/^7 files from "My Art" \(\d+ KB\) are now in the DOS folder beside the pack's\. A running program sees them at its next listing\./.test(said)) fail('the message says: ' + said);
  if (!said.includes('"My Art/old stuff"') || !said.includes('DOS sees the current folder only'))
    fail('the message does not say that the sub-folder was left out: ' + said);
  const folder = await running_folder(page);
  for (const name of ['Sunset over the bay.ans', 'Collected works 1996.zip', 'dark and stormy night.ANS', 'GREETS.ANS'])
    if (!folder.includes(name)) fail(`the running viewer's folder has no "${name}": ${folder}`);
  if (folder.includes('hidden.ans')) fail('the sub-folder\'s file is in the DOS folder');
  const code = await page.evaluate(() => Promise.race([window.pack.ended,
    new Promise((r) => setTimeout(() => r('still running after 40 s'), 40000))]));
  if (code !== native.code) fail(`the page's viewer ended with ${code}, the native one with ${native.code}`);
  for (const name of shots) {
    const txt = await page.evaluate((name) => {
      const shot = window.pack.shots.get(name);
      return shot && shot.txt ? new TextDecoder().decode(shot.txt) : null;
    }, name);
    if (txt === null) fail(`no shot "${name}" in the page`);
    else if (txt !== native.txt[name]) fail(`${name}: the page's text screen differs from the native one:\n${txt}\n--- native:\n${native.txt[name]}`);
  }
  if (!native.txt.ansi.includes('SUNSET~1') || !native.txt.zips.includes('COLLEC~1') ||
      !native.txt.view.includes('Notes from the folder inside') || !native.txt.bad.includes('Archive is truncated: BROKEN~1.ZIP'))
    fail('the native screens are not the listings, the view and the message:\n' + Object.values(native.txt).join(''));

  // The viewer has quit: files opened now start it again, in place of the folder's.
  fs.writeFileSync(path.join(work, 'Later one.ans'), art('Later', 3), 'latin1');
  const files_input = await page.$('#files-input');
  await files_input.uploadFile(path.join(work, 'Later one.ans'));
  await wait_for(page, 'the viewer started again', () => window.pack.running());
  const again = await running_folder(page);
  if (!again.includes('Later one.ans') || again.includes('Sunset over the bay.ans') || !again.includes('GREETS.ANS'))
    fail('the folder after the second files: ' + again);
  if (!(await message(page)).includes('The viewer starts again')) fail('the message does not say the viewer starts again');
}

async function oversized_case(page, url) {
  await page.goto(url);
  await wait_for(page, 'the viewer', () => window.pack.running());
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(129 << 20)], 'HUGE.BIN'));
    data.items.add(new File(['\x1b[1;33msmall\r\n'], 'a small one.ans'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await wait_for(page, 'the message', () => document.getElementById('files-message').textContent !== '');
  const said = await message(page);
  if (!said.includes('"HUGE.BIN" (129 MB) is too large for the page') || !said.includes('128 MB'))
    fail('the message does not say the bound: ' + said);
  if (!said.startsWith('1 file ')) fail('the small file is not said to be taken: ' + said);
  const folder = await running_folder(page);
  if (!folder || !folder.includes('a small one.ans') || folder.includes('HUGE.BIN'))
    fail('the running folder: ' + folder);
  if (await page.evaluate(() => window.pack.files.has('HUGE.BIN'))) fail('the oversized file is in the page\'s folder');
  // Still the viewer, waiting for its sound choice.
  const shown = await page.evaluate(() => window.pack.running() !== undefined && document.getElementById('screen').width);
  if (shown !== 720) fail('the screen is no longer the viewer\'s: ' + shown);
}

// Files dropped onto the page: [{ name, bytes }].
function drop(page, dropped) {
  return page.evaluate((dropped) => {
    const data = new DataTransfer();
    for (const { name, base64 } of dropped)
      data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, dropped.map(({ name, bytes }) => ({ name, base64: bytes.toString('base64') })));
}

async function aliases_case(page, url) {
  const archive = (x, member) => {
    const from = fs.mkdtempSync(path.join(work, 'zip-'));
    fs.writeFileSync(path.join(from, member), `\x1b[2JArt of ${x}\r\n`, 'latin1');
    const name = `long_archive_${x}.zip`;
    const zip = spawnSync('/usr/bin/zip', ['-X', '-q', path.join(work, name), member], { cwd: from, encoding: 'utf8' });
    if (zip.status !== 0) throw new Error('zip failed: ' + zip.stderr);
    return { name, bytes: fs.readFileSync(path.join(work, name)) };
  };
  const a = archive('a', 'AYE.ANS'), b = archive('b', 'BEE.ANS');
  // A ZIP of art dropped alone opens as a pack; with a file beside it the
  // drop joins the DOS folder, as the archives here must.
  const note = { name: 'NOTE.TXT', bytes: Buffer.from('the archives beside me\r\n', 'latin1') };
  const cases = [
    { change: 'an archive added', first: [b], second: [a, b], before: ['LONG_A~1'], after: ['LONG_A~1', 'LONG_A~2'] },
    { change: 'an archive deleted', first: [a, b], second: [b], before: ['LONG_A~1', 'LONG_A~2'], after: ['LONG_A~2'] },
  ];
  // The real clock: each listing waits for the drop before it. The pack's
  // DEMOART.ZIP comes first in the picker; the entry below it is picked.
  const script = '5{Enter}{wait 3000}7{shot first}{Esc}{Enter}{wait 4000}7{shot second}{Down}{Enter}?{Enter}{shot list}{Enter}8';
  const text = (name) => page.evaluate((name) => {
    const shot = window.pack.shots.get(name);
    return shot && shot.txt ? new TextDecoder().decode(shot.txt) : '';
  }, name);
  // The picker's names, top to bottom.
  const listed = (txt) => [...txt.matchAll(/\u2551 (LONG_A~\d) +\u2551/g)].map((m) => m[1]);
  for (const c of cases) {
    await page.goto(url + '?PC_KEYS=' + encodeURIComponent(script));
    await wait_for(page, 'the viewer', () => window.pack.running());
    await drop(page, [...c.first, note]);
    await wait_for(page, 'the first listing', () => window.pack.shots.has('first'));
    await drop(page, [...c.second, note]);
    const code = await page.evaluate(() => Promise.race([window.pack.ended,
      new Promise((r) => setTimeout(() => r('still running after 40 s'), 40000))]));
    if (code !== 0) fail(`${c.change}: the viewer ended with ${code}`);
    const first = listed(await text('first')), second = listed(await text('second'));
    if (first.join() !== c.before.join()) fail(`${c.change}: the first listing is ${first}, not ${c.before}`);
    if (second.join() !== c.after.join()) fail(`${c.change}: the second listing is ${second}, not ${c.after}`);
    const list = await text('list');
    if (!list.includes(`Searching ZIP: ${c.after[0]}.ZIP`) || !list.includes('BEE.ANS') || list.includes('AYE.ANS'))
      fail(`${c.change}: PKUNZIP did not list long_archive_b.zip as ${c.after[0]}:\n${list}`);
  }
}

(async () => {
  const server = await serve(site);
  const { browser, close } = await open_browser(site);
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => fail('page error: ' + e.message));
    const said = {
      folder: 'folder: the listings and the view are the native ones',
      oversized: 'oversized: the bound is said, the rest of the drop is in the folder',
      aliases: 'aliases: the alias the picker showed is the archive PKUNZIP opened',
    };
    if (case_name === 'folder') await folder_case(page, server.url);
    else if (case_name === 'aliases') await aliases_case(page, server.url);
    else await oversized_case(page, server.url);
    if (!process.exitCode) console.log(said[case_name]);
  } finally {
    await close();
    server.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
