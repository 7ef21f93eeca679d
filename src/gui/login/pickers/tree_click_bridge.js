// Turns a click on a Canopy in the site's results into a message with its name and link, and
// keeps the site from navigating away for that click. Other clicks are left to the site.
if (window.__trovaraTreeClickBridgeInstalled) {
  return;
}
window.__trovaraTreeClickBridgeInstalled = true;

var GENERIC = ['lumora', 'canopy', 'cari', 'search', 'foto', 'video', 'acara', 'event', 'kreator', 'filter',
  'masuk', 'daftar', 'login', 'logout', 'beranda', 'home', 'profil', 'profile', 'unggah', 'upload', 'buka',
  'lihat', 'detail', 'selengkapnya', 'next', 'previous', 'lanjut', 'kembali'];
var SEARCH_WORDS = ['cari', 'search', 'filter', 'kreator', 'acara', 'event', 'foto', 'video'];
var LEAVE_TO_PAGE = ['cari', 'search', 'filter', 'login', 'logout', 'menu', 'profil', 'profile'];
var CHROME = ['search-input', 'search-button', 'header', 'navbar', 'navigation'];
var RESULT_LINK = ['canopy', 'tree', 'event', 'acara', 'tag'];
var RESULT_ATTRIBUTES = ['canopy', 'tree', 'event', 'acara', 'search-result', 'result-card', 'result'];
var STRONG_LINK = ['canopy', '/tree', '/tag', 'tree_id', 'treeid', 'tag_id', 'tagid', 'event', 'acara'];
var TITLE_KINDS = [
  '[data-testid*="title"], [data-testid*="name"], [data-testid*="event"], [data-testid*="tree"]',
  '[class*="title"], [class*="name"], [class*="event"], [class*="tree"]',
  'h1, h2, h3, h4, h5, h6',
  'strong',
  'b'
];

function isGeneric(text) {
  return GENERIC.indexOf(clean(text).toLowerCase()) >= 0;
}
function textOf(element) {
  if (!element) {
    return '';
  }
  return clean(element.innerText || element.textContent || '');
}
function addressOf(link) {
  return link ? String(link.href || link.getAttribute('href') || '') : '';
}
function isLink(element) {
  return !!element && element.tagName === 'A' && !!(element.href || element.getAttribute('href'));
}
function linkOf(element) {
  if (!element) {
    return '';
  }
  if (isLink(element)) {
    return addressOf(element);
  }
  var inner = element.querySelectorAll ? element.querySelectorAll('a') : [];
  for (var i = 0; i < inner.length; i++) {
    if (isLink(inner[i])) {
      return addressOf(inner[i]);
    }
  }
  return '';
}
function useful(text) {
  var c = clean(text);
  if (c.length < 2 || c.length > 200) {
    return false;
  }
  var lower = c.toLowerCase();
  return GENERIC.indexOf(lower) < 0 && SEARCH_WORDS.indexOf(lower) < 0;
}
function attributes(element, names) {
  var values = [];
  for (var i = 0; element && element.getAttribute && i < names.length; i++) {
    var value = element.getAttribute(names[i]);
    if (value) {
      values.push(value);
    }
  }
  return values.join(' ').toLowerCase();
}
function resultLike(element, link) {
  if (!element) {
    return false;
  }
  if (containsAny(String(link || '').toLowerCase(), RESULT_LINK)) {
    return true;
  }
  return containsAny(attributes(element, ['data-testid', 'data-test', 'data-cy', 'aria-label', 'class', 'role']),
    RESULT_ATTRIBUTES);
}
function containerTitle(container, clicked) {
  if (container && container.querySelectorAll) {
    for (var k = 0; k < TITLE_KINDS.length; k++) {
      var found = container.querySelectorAll(TITLE_KINDS[k]);
      for (var i = 0; i < found.length; i++) {
        var text = textOf(found[i]);
        if (useful(text) && text.length <= 180) {
          return text;
        }
      }
    }
    var lines = String(container.innerText || container.textContent || '').split('\n');
    var shortest = '';
    for (var j = 0; j < lines.length; j++) {
      var line = clean(lines[j]);
      if (useful(line) && (!shortest || line.length < shortest.length)) {
        shortest = line;
      }
    }
    if (shortest) {
      return shortest;
    }
  }
  var clickedText = textOf(clicked);
  return useful(clickedText) ? clickedText : '';
}
function postSelection(name, link) {
  var n = clean(name);
  if (!n || n.length < 2 || n.length > 200 || isGeneric(n)) {
    return false;
  }
  post('lumoraNetworkCapture', { selectedTreeName: n, selectedTreeURL: String(link || '') });
  return true;
}
function isVisible(element) {
  try {
    return element.offsetParent !== null || window.getComputedStyle(element).position === 'fixed';
  } catch (e) {
    return false;
  }
}

document.addEventListener('click', function (event) {
  try {
    var clicked = event.target;
    if (clicked && clicked.nodeType !== 1) {
      clicked = clicked.parentElement;
    }
    if (!clicked) {
      return;
    }
    var anchor = null;
    var candidate = null;
    var element = clicked;
    for (var i = 0; element && i < 14; i++, element = element.parentElement) {
      if (!anchor && isLink(element)) {
        anchor = element;
      }
      if (!candidate && resultLike(element, linkOf(element))) {
        candidate = element;
      }
    }
    var link = anchor ? linkOf(anchor) : (candidate ? linkOf(candidate) : linkOf(clicked));
    var clickedText = textOf(clicked);
    if (!candidate && anchor) {
      candidate = anchor;
    }

    if (LEAVE_TO_PAGE.indexOf(clickedText.toLowerCase()) >= 0) {
      return;
    }
    if (!candidate && containsAny(attributes(clicked, ['aria-label', 'class', 'role']), CHROME)) {
      return;
    }
    var strong = containsAny(String(link).toLowerCase(), STRONG_LINK);

    var title = '';
    var sources = [clicked, anchor, clicked.closest ? clicked.closest('button') : null,
      clicked.closest ? clicked.closest('[role="button"]') : null];
    for (var s = 0; s < sources.length && !title; s++) {
      var text = textOf(sources[s]);
      if (sources[s] && useful(text)) {
        title = text;
      }
    }
    if (!title && candidate) {
      title = containerTitle(candidate, clicked);
    }
    if (!title && anchor) {
      title = containerTitle(anchor, clicked);
    }
    if (!title && useful(clickedText)) {
      title = clickedText;
    }
    if (!title) {
      return;
    }

    var subject = candidate || anchor;
    var goOn = strong || resultLike(subject, link) ||
      (!!subject && isVisible(subject) && textOf(subject).length > 0);
    if (!goOn) {
      return;
    }
    if (postSelection(title, link)) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  } catch (e) {}
}, true);
