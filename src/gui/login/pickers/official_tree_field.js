// Reduces the site's page to its own search input and the matching results, reports what is
// typed there and which result is clicked. Retries while the page has not shown its input yet.
if (window.__trovaraOfficialTreeFieldInstalled) {
  return;
}
window.__trovaraOfficialTreeFieldInstalled = true;

var SEARCH_WORDS = ['cari', 'search', 'canopy', 'tree'];
var RESULT_WORDS = ['canopy', 'tree', 'tag', 'event', 'acara', 'search-result', 'result-card', 'result', 'option'];
var CLICK_WORDS = ['canopy', 'tree', 'tag', 'event', 'acara', 'result'];
var NOT_A_TITLE = ['cari', 'search', 'filter', 'canopy', 'event', 'acara'];

function postField(body) {
  post('trovaraOfficialTree', body);
}
function attribute(element, name) {
  return (element.getAttribute && element.getAttribute(name)) || '';
}
function addressOf(element) {
  return String(element.href || attribute(element, 'href') || '');
}
function describe(element) {
  return addressOf(element).toLowerCase() + ' ' +
    [attribute(element, 'class'), attribute(element, 'data-testid'), attribute(element, 'aria-label')]
      .filter(Boolean).join(' ').toLowerCase();
}
function isSearchInput(element) {
  if (String(element.type || '').toLowerCase() === 'search') {
    return true;
  }
  var joined = [element.placeholder, attribute(element, 'aria-label'), element.name, element.id, element.type,
    attribute(element, 'data-testid')].filter(Boolean).join(' ').toLowerCase();
  return containsAny(joined, SEARCH_WORDS);
}
function findInput() {
  var fields = document.querySelectorAll('input, textarea');
  var i;
  for (i = 0; i < fields.length; i++) {
    if (isSearchInput(fields[i])) {
      return fields[i];
    }
  }
  for (i = 0; i < fields.length; i++) {
    var type = String(fields[i].type || '').toLowerCase();
    if ((type === 'text' || type === 'search') && fields[i].offsetParent !== null) {
      return fields[i];
    }
  }
  return null;
}
function reveal(input) {
  try {
    input.scrollIntoView({ block: 'start', inline: 'nearest' });
  } catch (e) {}
  document.documentElement.style.overflow = 'hidden';
  document.body.style.overflow = 'auto';
  document.body.style.background = 'transparent';
  var all = document.body.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    all[i].style.visibility = 'hidden';
  }
  var s = input.style;
  s.visibility = 'visible';
  s.opacity = '1';
  s.pointerEvents = 'auto';
  s.position = 'fixed';
  s.left = '8px';
  s.top = '8px';
  s.width = 'calc(100vw - 16px)';
  s.height = '40px';
  s.zIndex = '2147483647';
  s.background = 'white';
  s.color = '#111';
  s.border = '1px solid #d1d5db';
  s.borderRadius = '8px';
  s.padding = '0 12px';
}
function show(element, zIndex) {
  element.style.visibility = 'visible';
  element.style.opacity = '1';
  element.style.pointerEvents = 'auto';
  element.style.zIndex = zIndex;
}
function exposeResults() {
  var input = findInput();
  if (!input || !clean(input.value).toLowerCase()) {
    return;
  }
  var candidates = document.querySelectorAll('a, button, [role="button"], [role="option"], li, article');
  for (var i = 0; i < candidates.length; i++) {
    var element = candidates[i];
    var text = clean(element.innerText || element.textContent);
    if (!containsAny(describe(element), RESULT_WORDS) || !text || text.length >= 250) {
      continue;
    }
    show(element, '2147483647');
    element.style.position = 'relative';
    var parent = element.parentElement;
    for (var j = 0; parent && j < 3; j++, parent = parent.parentElement) {
      show(parent, '2147483646');
    }
  }
}
function clickSearchControl() {
  var controls = document.querySelectorAll('a, button, [role="button"]');
  for (var i = 0; i < controls.length; i++) {
    var label = clean(controls[i].innerText || controls[i].textContent) || clean(attribute(controls[i], 'aria-label'));
    var lower = label.toLowerCase();
    if (lower === 'cari' || lower === 'search') {
      try {
        controls[i].click();
      } catch (e) {}
      return;
    }
  }
}
function titleOf(element) {
  var inner = element.querySelector('[class*="title"], [class*="name"], h1, h2, h3, h4, h5, strong, b');
  var title = inner ? clean(inner.innerText || inner.textContent) : '';
  if (title) {
    return title;
  }
  var lines = String(element.innerText || element.textContent || '').split('\n');
  for (var i = 0; i < lines.length; i++) {
    var line = clean(lines[i]);
    if (line) {
      return line;
    }
  }
  return '';
}
function install() {
  var input = findInput();
  if (!input) {
    clickSearchControl();
    return false;
  }
  reveal(input);
  input.addEventListener('input', function () {
    postField({ searchText: clean(input.value) });
    setTimeout(exposeResults, 80);
  }, true);
  input.addEventListener('change', function () {
    postField({ searchText: clean(input.value) });
  }, true);
  document.addEventListener('click', function (event) {
    try {
      var element = event.target;
      if (element && element.nodeType !== 1) {
        element = element.parentElement;
      }
      for (var i = 0; element && i < 12; i++, element = element.parentElement) {
        var text = clean(element.innerText || element.textContent);
        if (!containsAny(describe(element), CLICK_WORDS) || !text || text.length >= 250) {
          continue;
        }
        var title = titleOf(element);
        if (title && NOT_A_TITLE.indexOf(title.toLowerCase()) < 0) {
          postField({ treeName: title, href: addressOf(element) });
          event.preventDefault();
          event.stopImmediatePropagation();
        }
        return;
      }
    } catch (e) {}
  }, true);
  exposeResults();
  return true;
}

var failures = 0;
(function attempt() {
  var done = false;
  try {
    done = install();
  } catch (e) {}
  if (!done && failures++ < 31) {
    setTimeout(attempt, 300);
  }
})();
