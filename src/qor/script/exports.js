exports = new QORManager();
