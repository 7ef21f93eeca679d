// Shared by the picker scripts, which run inside one function together with it: the way to post
// a message to the program (window.__trovaraPost over the page's web channel, queued until the
// channel is up) and the text helpers.
(function () {
  if (window.__trovaraPost) {
    return;
  }
  __TROVARA_WEBCHANNEL__
  var objects = null;
  var pending = [];

  function deliver(name, body) {
    var target = objects && objects[name];
    if (target && typeof target.postMessage === 'function') {
      target.postMessage(body);
    }
  }

  try {
    if (window.qt && window.qt.webChannelTransport) {
      new QWebChannel(window.qt.webChannelTransport, function (channel) {
        objects = channel.objects;
        var queued = pending;
        pending = [];
        for (var i = 0; i < queued.length; i++) {
          deliver(queued[i][0], queued[i][1]);
        }
      });
    }
  } catch (e) {}

  Object.defineProperty(window, '__trovaraPost', {
    value: function (name, body) {
      try {
        if (objects) {
          deliver(name, body);
        } else {
          pending.push([name, body]);
        }
      } catch (e) {}
    },
    writable: false,
    configurable: false
  });
})();

function post(name, body) {
  try {
    window.__trovaraPost(name, body);
  } catch (e) {}
}
// Every run of white space becomes one space; the ends are trimmed.
function clean(text) {
  return String(text || '').replace(/\s+/g, ' ').trim();
}
function containsAny(text, words) {
  for (var i = 0; i < words.length; i++) {
    if (text.indexOf(words[i]) >= 0) {
      return true;
    }
  }
  return false;
}
