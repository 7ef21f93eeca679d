// Puts the program's search text into the site's input the way typing would, so the site's own
// script notices.
var text = __TROVARA_TEXT__;
var fields = document.querySelectorAll('input, textarea');
var input = null;
var i;
for (i = 0; i < fields.length && !input; i++) {
  var f = fields[i];
  var joined = [f.placeholder, f.getAttribute('aria-label'), f.name, f.id, f.type].filter(Boolean).join(' ');
  if (/cari|search|canopy|tree/i.test(joined)) {
    input = f;
  }
}
for (i = 0; i < fields.length && !input; i++) {
  var type = String(fields[i].type || '').toLowerCase();
  if (type === 'text' || type === 'search') {
    input = fields[i];
  }
}
if (!input) {
  return;
}
var descriptor = Object.getOwnPropertyDescriptor(window.HTMLInputElement.prototype, 'value');
try {
  if (descriptor && descriptor.set) {
    descriptor.set.call(input, text);
  } else {
    input.value = text;
  }
} catch (e) {
  input.value = text;
}
input.dispatchEvent(new Event('input', { bubbles: true }));
input.dispatchEvent(new Event('change', { bubbles: true }));
input.focus();
