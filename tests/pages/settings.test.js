'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, open, screenshot, commandKey, pageText } = require('./harness');
const { settingsPage, FIELDS } = require('./settings_model');

const VIEW = { width: 460, height: 720 };
let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

function openSettings(values, opts = {}) {
  const data = typeof values === 'string' ? values : JSON.stringify(settingsPage(values));
  return open(browser, 'settings.html', { data, viewport: VIEW, time: new Date('2025-03-07T12:00:00Z'), ...opts });
}
const slider = (page, title) => page.getByRole('slider', { name: title, exact: true });

// What one ruler shows: the value text, the selected index (ticks that are on, less one), where the
// mark and each tick sit relative to the ruler.
function ruler(page, title) {
  return slider(page, title).evaluate((r) => {
    const box = r.getBoundingClientRect();
    const centre = (e) => { const b = e.getBoundingClientRect(); return b.left + b.width / 2 - box.left; };
    const ticks = [...r.querySelectorAll('.tick')];
    return {
      text: r.closest('.row').querySelector('.val').textContent,
      valuetext: r.getAttribute('aria-valuetext'),
      idx: ticks.filter((t) => t.classList.contains('on')).length - 1,
      mark: centre(r.querySelector('.mark')),
      ticks: ticks.map(centre),
      width: box.width,
      major: ticks.map((t) => t.classList.contains('major')),
      labels: [...r.querySelectorAll('.lbl')].map((l) => ({ text: l.textContent, cls: l.className })),
    };
  });
}
// Client x of stop i of a ruler.
async function stopX(page, title, i) {
  const box = await slider(page, title).boundingBox();
  const r = await ruler(page, title);
  return box.x + r.ticks[i];
}

describe('rows', () => {
  test('sections, titles, texts, ticks and labels of the default settings', async () => {
    const page = await openSettings({});
    assert.deepEqual(await page.$$eval('h2', (h) => h.map((e) => e.textContent)), ['Длительность', 'Простой']);
    assert.deepEqual(await page.$$eval('#durations .name', (n) => n.map((e) => e.textContent)),
      ['Фокус', 'Перерыв', 'Длинный перерыв', 'Частота длинного перерыва']);
    assert.deepEqual(await page.$$eval('#idle .name', (n) => n.map((e) => e.textContent)), ['Пауза при простое']);
    assert.deepEqual(await page.$$eval('.val', (n) => n.map((e) => e.textContent)),
      ['25 мин', '5 мин', '15 мин', 'каждые 4 нувелара', 'через 40 с']);
    assert.match(await page.textContent('.hint'), /^Если не трогать клавиатуру и мышь/);
    assert.equal(await page.textContent('footer'), 'Esc — закрыть');

    const focus = await ruler(page, 'Фокус');
    assert.equal(focus.ticks.length, 24);
    assert.equal(focus.idx, 4);
    assert.equal(focus.valuetext, '25 мин');
    assert.ok(Math.abs(focus.mark - focus.ticks[4]) < 0.01);
    // First and last stops 8 px in from the edges, the rest evenly between.
    assert.ok(Math.abs(focus.ticks[0] - 8) < 0.01 && Math.abs(focus.ticks[23] - (focus.width - 8)) < 0.01);
    const step = (focus.width - 16) / 23;
    focus.ticks.forEach((x, i) => assert.ok(Math.abs(x - (8 + i * step)) < 0.01, `tick ${i}`));
    assert.deepEqual(focus.major.flatMap((m, i) => (m ? [i] : [])), [5, 11, 17, 23]);
    assert.deepEqual(focus.labels, [
      { text: '30', cls: 'lbl' }, { text: '60', cls: 'lbl' }, { text: '90', cls: 'lbl' }, { text: '120', cls: 'lbl last' }]);
    const idle = await ruler(page, 'Пауза при простое');
    assert.deepEqual(idle.labels.map((l) => l.text), ['выкл', '30 с', '1 мин', '2 мин', '10 мин']);
    assert.equal(idle.labels[0].cls, 'lbl first');
    assert.equal(idle.idx, 3);

    const row = await page.$eval('.row', (r) => r.getBoundingClientRect().width);
    assert.equal(focus.width, row + 4);
    assert.equal(await slider(page, 'Фокус').getAttribute('tabindex'), '0');
    await page.close();
  });

  test('a stop label sits under the selected stop in the accent colour', async () => {
    const page = await openSettings({ focus: 60 });
    await page.waitForTimeout(300); // the colour change is animated
    const sel = await slider(page, 'Фокус').evaluate((r) =>
      [...r.querySelectorAll('.lbl.sel')].map((e) => [e.textContent, getComputedStyle(e).color]));
    assert.deepEqual(sel, [['60', 'rgb(255, 115, 23)']]);
    await page.close();
  });
});

describe('nearest stop', () => {
  // [field title, stored value, selected index, value text, message at the first flush or null]
  const cases = [
    ['Фокус', 7, 0, '7 мин', 'set:focus:5'],
    ['Фокус', 0, 0, '0 мин', 'set:focus:5'],
    ['Фокус', 1000, 23, '1000 мин', 'set:focus:120'],
    ['Пауза при простое', 25, 1, 'через 25 с', 'set:idle_pause:20'],
    ['Пауза при простое', 45, 3, 'через 45 с', 'set:idle_pause:40'],
    ['Пауза при простое', 150, 6, 'через 2,5 мин', 'set:idle_pause:120'],
    ['Фокус', 25, 4, '25 мин', null],
  ];
  for (const [title, value, idx, text, msg] of cases) {
    test(`${title} stored as ${value}`, async () => {
      const id = FIELDS.find((f) => f.title === title).id;
      const page = await openSettings({ [id]: value });
      const r = await ruler(page, title);
      assert.deepEqual([r.idx, r.text], [idx, text]);
      // The page goes away (the window loads a fresh one): its rulers are flushed.
      assert.deepEqual(await page.nk.leave(), msg ? [msg] : []);
      await page.close();
    });
  }

  test('a stored value that is no stop is sent at the first flush even without a move', async () => {
    const page = await openSettings({ focus: 7 });
    await slider(page, 'Фокус').focus();
    await page.keyboard.press('ArrowLeft');
    await page.clock.runFor(180);
    assert.deepEqual(await page.nk.take(), ['set:focus:5']);
    await page.keyboard.press('Home');
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);
    await page.close();
  });
});

describe('keys', () => {
  test('arrows move one stop, debounced by 180 ms; right then left sends nothing', async () => {
    const page = await openSettings({});
    await slider(page, 'Фокус').focus();
    for (let i = 0; i < 3; i++) { await page.keyboard.press('ArrowRight'); await page.clock.runFor(150); }
    assert.deepEqual(await page.nk.take(), []);
    assert.equal((await ruler(page, 'Фокус')).text, '40 мин');
    await page.clock.runFor(29);
    assert.deepEqual(await page.nk.take(), []);
    await page.clock.runFor(1);
    assert.deepEqual(await page.nk.take(), ['set:focus:40']);

    await page.keyboard.press('ArrowRight');
    await page.clock.runFor(100);
    await page.keyboard.press('ArrowLeft');
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);
    assert.equal((await ruler(page, 'Фокус')).valuetext, '40 мин');
    await page.close();
  });

  test('Up/Down, Home/End, clamped at both ends', async () => {
    const page = await openSettings({});
    const s = slider(page, 'Частота длинного перерыва');
    await s.focus();
    const steps = [['ArrowUp', 3, 'каждые 5 нувеларов'], ['ArrowDown', 2, 'каждые 4 нувелара'],
      ['End', 6, 'каждые 8 нувеларов'], ['ArrowRight', 6, 'каждые 8 нувеларов'],
      ['Home', 0, 'каждые 2 нувелара'], ['ArrowLeft', 0, 'каждые 2 нувелара']];
    for (const [key, idx, text] of steps) {
      await page.keyboard.press(key);
      const r = await ruler(page, 'Частота длинного перерыва');
      assert.deepEqual([r.idx, r.text, r.valuetext], [idx, text, text], key);
    }
    await page.clock.runFor(180);
    assert.deepEqual(await page.nk.take(), ['set:long_every:2']);
    // Keys the ruler does not take keep their default action.
    const prevented = await s.evaluate((r) => !r.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true })));
    assert.equal(prevented, false);
    await page.close();
  });

  test('"close" on Escape (also with a ruler focused), Command-W and Command-Ц', async () => {
    const page = await openSettings({});
    await slider(page, 'Фокус').focus();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Meta+w');
    await commandKey(page, 'ц');
    await page.keyboard.press('w');
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), ['close', 'close', 'close']);
    assert.equal((await ruler(page, 'Фокус')).idx, 4);
    await page.close();
  });
});

describe('pointer', () => {
  test('a drag across many stops sends one message, on release', async () => {
    const page = await openSettings({});
    const title = 'Перерыв';
    const y = (await slider(page, title).boundingBox()).y + 20;
    await page.mouse.move(await stopX(page, title, 0), y);
    await page.mouse.down();
    assert.ok(await slider(page, title).evaluate((r) => r.classList.contains('dragging') && document.activeElement === r));
    for (const i of [3, 9, 17, 12]) {
      await page.mouse.move(await stopX(page, title, i), y, { steps: 3 });
      assert.equal((await ruler(page, title)).idx, i);
    }
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);
    await page.mouse.up();
    assert.deepEqual(await page.nk.take(), ['set:short_break:13']);
    assert.equal(await slider(page, title).evaluate((r) => r.classList.contains('dragging')), false);
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);

    // Away and back to the stop last sent: nothing on release.
    await page.mouse.down();
    await page.mouse.move(await stopX(page, title, 25), y, { steps: 3 });
    await page.mouse.move(await stopX(page, title, 12) + 2, y, { steps: 3 });
    await page.mouse.up();
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);

    // Past the ends stays on the end stops.
    await page.mouse.down();
    await page.mouse.move(0, y, { steps: 3 });
    assert.equal((await ruler(page, title)).idx, 0);
    await page.mouse.move(VIEW.width - 1, y, { steps: 3 });
    await page.mouse.up();
    assert.deepEqual(await page.nk.take(), ['set:short_break:30']);
    await page.close();
  });

  test('a cancelled pointer ends the drag like a release and sends once', async () => {
    const page = await openSettings({});
    const title = 'Перерыв';
    const y = (await slider(page, title).boundingBox()).y + 20;
    await page.mouse.move(await stopX(page, title, 0), y);
    await page.mouse.down();
    await page.mouse.move(await stopX(page, title, 7), y, { steps: 3 });
    assert.deepEqual(await page.nk.take(), []);
    const after = await slider(page, title).evaluate((r) => {
      const id = 1; // the mouse
      const held = r.hasPointerCapture(id);
      r.dispatchEvent(new PointerEvent('pointercancel', { pointerId: id, bubbles: true }));
      return { held, still: r.hasPointerCapture(id), dragging: r.classList.contains('dragging') };
    });
    assert.deepEqual(after, { held: true, still: false, dragging: false });
    assert.deepEqual(await page.nk.take(), ['set:short_break:8']);
    // Moves after the cancel select nothing; the button's release sends nothing more.
    await page.mouse.move(await stopX(page, title, 20), y, { steps: 3 });
    await page.mouse.up();
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);
    assert.equal((await ruler(page, title)).idx, 7);
    await page.close();
  });

  test('a click sends at once on release; other buttons do nothing', async () => {
    const page = await openSettings({});
    const title = 'Длинный перерыв';
    const y = (await slider(page, title).boundingBox()).y + 20;
    await page.mouse.click(await stopX(page, title, 0) + 3, y, { button: 'right' });
    await page.clock.runFor(1000);
    assert.deepEqual(await page.nk.take(), []);
    await page.mouse.click(await stopX(page, title, 7) + 3, y);
    assert.deepEqual(await page.nk.take(), ['set:long_break:40']);
    await page.close();
  });
});

describe('wheel', () => {
  // Dispatched on the ruler; returns whether the default scrolling was suppressed.
  const wheelEvent = (page, title, init) => slider(page, title).evaluate((r, i) =>
    !r.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, ...i })), init);

  test('a notch moves exactly one stop whatever its size', async () => {
    const page = await openSettings({});
    const title = 'Фокус';
    const cases = [
      [{ deltaY: -3, deltaMode: 1 }, 5], [{ deltaY: 30, deltaMode: 1 }, 4], [{ deltaY: 1, deltaMode: 2 }, 3],
      [{ deltaX: 40 }, 4], [{ deltaY: -400 }, 5], [{ deltaX: -120, deltaY: 50 }, 4], [{ deltaY: 0, deltaMode: 1 }, 4],
    ];
    for (const [init, idx] of cases) {
      assert.equal(await wheelEvent(page, title, init), true);
      assert.equal((await ruler(page, title)).idx, idx, JSON.stringify(init));
    }
    await page.close();
  });

  test('trackpad travel: 24 px per stop, carried over between events', async () => {
    const page = await openSettings({});
    const title = 'Фокус';
    const box = await slider(page, title).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 20);
    await page.mouse.wheel(15, 0);
    assert.equal((await ruler(page, title)).idx, 4);
    await page.mouse.wheel(15, 0);
    assert.equal((await ruler(page, title)).idx, 5);
    await page.mouse.wheel(17, 0); // 6 + 17 = 23
    assert.equal((await ruler(page, title)).idx, 5);
    await page.mouse.wheel(1, 0);
    assert.equal((await ruler(page, title)).idx, 6);
    // Vertical travel counts the other way; 50 px is two stops and 2 px left over.
    for (const dy of [10, 10, 10, 10, 10]) await page.mouse.wheel(0, dy);
    assert.equal((await ruler(page, title)).idx, 4);
    await page.mouse.wheel(0, 22);
    assert.equal((await ruler(page, title)).idx, 3);
    // A notch clears what was carried.
    await page.mouse.wheel(0, 20);
    await page.mouse.wheel(0, -40);
    await page.mouse.wheel(0, 20);
    assert.equal((await ruler(page, title)).idx, 4);
    await page.clock.runFor(180);
    assert.deepEqual(await page.nk.take(), []);
    await page.close();
  });
});

describe('page', () => {
  test('"drag" from the header band only', async () => {
    const page = await openSettings({});
    const head = await page.$eval('#head', (h) => h.getBoundingClientRect().toJSON());
    await page.mouse.click(200, 5);
    await page.mouse.click(200, Math.floor(head.bottom));
    await page.mouse.click(200, 5, { button: 'right' });
    assert.deepEqual(await page.nk.take(), ['drag', 'drag']);
    await page.mouse.click(200, Math.ceil(head.bottom) + 6);
    const footer = await page.$eval('footer', (f) => f.getBoundingClientRect().toJSON());
    await page.mouse.click(100, footer.bottom + 5);
    assert.deepEqual(await page.nk.take(), []);
    await page.close();
  });

  test('an edit inside the debounce is sent when the page goes away', async () => {
    const page = await openSettings({});
    await slider(page, 'Пауза при простое').focus();
    await page.keyboard.press('End');
    await page.clock.runFor(100);
    assert.deepEqual(await page.nk.leave(), ['set:idle_pause:600']);
    await page.close();
  });

  test('"null" data: no rows, keys still work', async () => {
    const page = await openSettings('null');
    assert.equal(await page.$$eval('.row', (r) => r.length), 0);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.nk.take(), ['close']);
    assert.deepEqual(page.nk.errors, []);
    await page.close();
  });

  test('one placeholder, no outside resources', () => {
    const html = pageText('settings.html');
    assert.equal(html.split('__DATA__').length, 2);
    assert.doesNotMatch(html, /\b(src|href)\s*=|url\(|@import/);
  });

  test('titles and texts go in as text', async () => {
    const data = settingsPage({});
    data.fields[0].title = '<img src=x onerror="window.webkit.messageHandlers.nk.postMessage(\'pwned\')">';
    data.fields[0].stops[5].label = '</script>&amp;';
    const page = await openSettings(JSON.stringify(data).split('</').join('<\\/'));
    assert.equal(await page.textContent('.name'), data.fields[0].title);
    assert.equal(await slider(page, data.fields[0].title).getAttribute('aria-label'), data.fields[0].title);
    assert.ok((await page.$$eval('.lbl', (l) => l.map((e) => e.textContent))).includes('</script>&amp;'));
    assert.equal(await page.$$eval('img', (i) => i.length), 0);
    await page.waitForTimeout(100);
    assert.deepEqual(await page.nk.messages(), []);
    await page.close();
  });
});

describe('screenshots', () => {
  for (const scheme of ['dark', 'light']) {
    test(scheme, async () => {
      const page = await openSettings({ focus: 7 }, { colorScheme: scheme });
      const accent = await page.$eval('.val', (v) => getComputedStyle(v).color);
      assert.equal(accent, scheme === 'dark' ? 'rgb(255, 115, 23)' : 'rgb(242, 106, 15)');
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
      await slider(page, 'Перерыв').focus();
      await screenshot(page, `settings-${scheme}.png`, scheme);
      await page.close();
    });
  }
});
