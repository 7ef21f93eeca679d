// Types the identifier into the login form once it shows up, so that the page's own code sees it.
(function () {
  'use strict';
  try {
    var value = __TROVARA_IDENTIFIER__[0];
    if (!value) return;
    var selectors = ['input[type="email"]', 'input[name="email"]', 'input[name="identifier"]',
      'input[name="username"]', 'input[id*="email" i]', 'input[id*="username" i]',
      'input[autocomplete="username"]'];
    function fill() {
      var field = null;
      for (var i = 0; i < selectors.length && !field; i++) field = document.querySelector(selectors[i]);
      if (!field) return false;
      var descriptor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
      if (descriptor && descriptor.set) descriptor.set.call(field, value); else field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
      return true;
    }
    if (fill()) return;
    var attempts = 0;
    var timer = setInterval(function () {
      attempts++;
      if (fill() || attempts >= 30) clearInterval(timer);
    }, 300);
  } catch (e) {}
})();
